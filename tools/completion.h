// The bash completion of rollbook-tool, written from the table of commands into its template
// (tools/rollbook-tool.bash.in) at build time.
#ifndef ROLLBOOK_TOOLS_COMPLETION_H_
#define ROLLBOOK_TOOLS_COMPLETION_H_

#include <string>

namespace rollbook::tools {

// The template with its markers filled: @COMMANDS@ (every command's name), @OPTIONS@ (a case
// line of each command's options; commands with the same ones share it), @VALUED@ (the options
// that take a value), @VALUES@ (a case line for each option whose value is not a file name) and
// @FILE_OPERANDS@ (the commands whose words name files).
std::string BashCompletion(std::string text);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_COMPLETION_H_
