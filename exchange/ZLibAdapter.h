#pragma once

namespace corvane::exchange {

// The archiver program ZLib.DLL (its main() is in app/): runs one RAR-style command line, `argv`
// as main() receives it, with 7-Zip. Returns the exit status: 0 when done; otherwise 2, with the
// reason on standard error.
int runArchiverCommand(int argc, char **argv);

// Asks the running command to stop; it then ends with "已停止". Safe in a signal handler.
void stopArchiverCommand();

}  // namespace corvane::exchange
