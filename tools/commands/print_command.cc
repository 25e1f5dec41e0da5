// rollbook-tool pdf PRINTFILE -o OUT.pdf and rollbook-tool text PRINTFILE [-o FILE]: a printer
// stream of the listings as the printer puts it on paper.
#include <ostream>

#include "tools/commands/commands.h"
#include "tools/session/cli.h"
#include "tools/session/file_set.h"
#include "tools/session/tool_env.h"
#include "tools/text/printstream.h"

namespace rollbook::tools {
namespace {

constexpr const char* kPdfHelp =
    "Usage: rollbook-tool pdf PRINTFILE -o OUT.pdf\n"
    "Renders PRINTFILE, the bytes ROLLBOOK sent to the printer, as a PDF document: the PC\n"
    "character set's glyphs (box drawing included) in DejaVu Sans Mono, a new sheet at each\n"
    "form feed, 66 lines to a sheet; 107-column listings in a smaller font.\n";

constexpr const char* kTextHelp =
    "Usage: rollbook-tool text PRINTFILE [-o FILE]\n"
    "Renders PRINTFILE, the bytes ROLLBOOK sent to the printer, as UTF-8 text: each printed line\n"
    "without trailing blanks, sheets separated by a form feed on a line of its own.\n";

// Serves both commands, and `pdf` decides the renderer, the name in usage errors and whether an
// output file is required. Arguments are checked before the print file is read, so a usage error
// costs no work.
int RunPrint(const ParsedArgs& parsed, ToolEnv& env, bool pdf) {
  const char* command = pdf ? "pdf" : "text";
  if (parsed.positional.empty()) return UsageError(env, command, "the print file is missing");
  if (parsed.positional.size() > 1) return UsageError(env, command, "too many arguments");
  std::string output = parsed.Get("output");
  // Only the PDF form insists on a named file. The text form hands `output` to WriteOutput as it
  // is, empty or "-" included.
  if (pdf && (output.empty() || output == "-")) {
    return UsageError(env, command, "-o OUT.pdf is needed");
  }
  std::string stream;
  if (Status read = ReadInput(env, parsed.positional[0], &stream); !read.ok()) {
    return Fail(env, read.failure());
  }
  std::vector<PrintedPage> pages = LayOutPrintStream(stream);
  std::string rendered;
  if (pdf) {
    // RenderPdf reports through its returned string, where empty means success and anything else
    // becomes the text of the Failure.
    std::string failure = RenderPdf(pages, &rendered);
    // Comes before the failure test so that the caches are released on both outcomes.
    ReleaseFontCaches();
    if (!failure.empty()) {
      return Fail(env, Failure{"cannot render the PDF: " + failure});
    }
  } else {
    rendered = RenderText(pages);
  }
  // Reached only with a complete rendering, so a print file that can't be read or rendered never
  // gets as far as the output.
  Status written = WriteOutput(env, output, rendered);
  return written.ok() ? kExitOk : Fail(env, written.failure());
}

Command PrintCommand(const char* name, const char* synopsis, const char* summary, const char* help,
                     bool pdf) {
  // The option name "output" must stay the one RunPrint asks for. The "@file" operands put the
  // command on BashCompletion's list of commands whose words name files. The lambda copies `pdf`,
  // because it outlives this call.
  return {
      .name = name,
      .options = {{"output", 'o', true}},
      .synopsis = synopsis,
      .summary = summary,
      .help = help,
      .operands = "@file",
      .run = [pdf](const ParsedArgs& parsed, ToolEnv& env) { return RunPrint(parsed, env, pdf); }};
}

}  // namespace

Command PdfCommand() {
  return PrintCommand("pdf", "pdf PRINTFILE -o OUT.pdf", "a printed listing as a PDF document",
                      kPdfHelp, true);
}

Command TextCommand() {
  return PrintCommand("text", "text PRINTFILE [-o FILE]", "a printed listing as UTF-8 text",
                      kTextHelp, false);
}

}  // namespace rollbook::tools
