// The main of the benchmark programs but the pages' one, which puts a QApplication around them.
#include "BenchMain.h"

#include "base/ProcessExit.h"

int main(int argc, char** argv) {
    return quillon::runMain(argc, argv, quillon::bench::runBenchmarks);
}
