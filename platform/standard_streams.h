// What the process's standard streams are connected to.
#ifndef ROLLBOOK_PLATFORM_STANDARD_STREAMS_H_
#define ROLLBOOK_PLATFORM_STANDARD_STREAMS_H_

namespace rollbook::platform {

// Whether standard error is a terminal (isatty): where a long run may show its progress.
bool StandardErrorIsTerminal();
// Whether standard output is a terminal (isatty): a result written there shares it with the
// progress line.
bool StandardOutputIsTerminal();

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_STANDARD_STREAMS_H_
