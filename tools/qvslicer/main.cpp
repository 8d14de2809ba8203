// qvslicer: the external slicer the print side starts (see qvslicer.h).

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/qvslicer/qvslicer.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    qv::qvslicer::installStopHandler();
    std::vector<std::string> args(argv + 1, argv + argc);
    return qv::qvslicer::run(args, [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
}
