// rollbook-tool import, with the size of the pieces its input is read in (tools/import_input.h).
//
// The input is read twice, a piece at a time, so that the import holds one contact at a time
// whatever the input's size: first to tell whether it can be imported at all (a JSON text that
// is not the file set's form, a CSV header of no known layout, a file without a vCard is refused
// before anything is added) and to count its contacts for the report's first line; then to fit
// each contact into its record, write its report lines and add it, in batches that are each one
// change of the file set (a cut keeps whole batches; the report says which were saved).
#ifndef ROLLBOOK_TOOLS_COMMANDS_IMPORT_H_
#define ROLLBOOK_TOOLS_COMMANDS_IMPORT_H_

#include <string>
#include <vector>

#include "tools/commands/commands.h"
#include "tools/session/tool_env.h"

namespace rollbook::tools {

// The import reading its input in pieces of `piece_bytes`, adding its records in batches of
// `batch_records` (0: the import's own size), and run on `args` as the command is.
Command ImportCommand(size_t piece_bytes, size_t batch_records);
int RunImport(const std::vector<std::string>& args, ToolEnv& env, size_t piece_bytes,
              size_t batch_records = 0);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_COMMANDS_IMPORT_H_
