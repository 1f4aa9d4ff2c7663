#pragma once
// The test CA as a file, which is how the WebSocket client takes its trusted roots.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestCertificates.h"

namespace quillon::testing {

inline const std::string& authorityFile() {
    struct File {
        File()
            : path((std::filesystem::temp_directory_path() / ("quillon-test-ca-" + std::to_string(::getpid()) + ".pem"))
                       .string()) {
            std::ofstream(path) << test::TestCertificates::shared().authorityPem();
        }
        ~File() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
        std::string path;
    };
    static const File file;
    return file.path;
}

}  // namespace quillon::testing
