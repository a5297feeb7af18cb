#pragma once
// The standard output and error the process inherited. A GUI-subsystem
// executable has no console of its own, but a caller that redirects or
// captures its handles still receives everything written here.
#include <string_view>

namespace tarro {

// Writes all bytes unchanged (UTF-8 stays UTF-8). False when there is no
// such handle or the write failed.
bool writeStandardOutput(std::string_view bytes);
bool writeStandardError(std::string_view bytes);

// True when standard error is a terminal (a console on Windows) that a
// person watches, rather than a file or a pipe that a script reads.
bool standardErrorIsTerminal();

// The width in columns of the terminal (console) standard output goes to;
// 0 when it goes to a file or a pipe.
int standardOutputColumns();

}  // namespace tarro
