#pragma once
// A private data directory for one benchmark: a temporary folder as HOME, XDG_DATA_HOME and
// XDG_CONFIG_HOME, simulated preferences and bundle, a fixed data key and a main loop on this
// thread. Removed afterwards.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/AllocatorTuning.h"
#include "base/Dispatch.h"
#include "platform/BundleInfo.h"
#include "platform/Preferences.h"
#include "platform/sim/SimBundleInfo.h"
#include "platform/sim/SimPreferences.h"
#include "storage/ConfigStore.h"
#include "storage/DataCrypto.h"
#include "storage/DataDirectory.h"

namespace quillon::bench {

struct BenchHome {
    std::string root;
    std::unique_ptr<ManualMainLoop> loop;
    std::shared_ptr<platform::sim::SimPreferences> preferences = std::make_shared<platform::sim::SimPreferences>();

    BenchHome() {
        // As the program does at start.
        keepFreedMemoryForReuse();
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        resetDataDirectoryForTesting();
        loop = std::make_unique<ManualMainLoop>();
        MainQueue::setShared(loop.get());
        platform::setPreferences(preferences);
        platform::setBundleInfo(std::make_shared<platform::sim::SimBundleInfo>(QUILLON_SOURCE_ASSETS));
        DataCrypto::setDataKeyForTesting(std::string(32, '\x42'));
    }
    ~BenchHome() {
        ConfigStore::resetSharedForTesting();
        MainQueue::setShared(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;
};

}  // namespace quillon::bench
