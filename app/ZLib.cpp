// ZLib.DLL, the archiver in the program directory: the command line goes to the adapter in
// exchange/ZLibAdapter.h. SIGTERM (the program stopping an export or import) stops the 7-Zip run.

#include <csignal>

#include "exchange/ZLibAdapter.h"

namespace {

void onTerm(int) {
    corvane::exchange::stopArchiverCommand();
}

}  // namespace

int main(int argc, char **argv) {
    std::signal(SIGTERM, onTerm);
    return corvane::exchange::runArchiverCommand(argc, argv);
}
