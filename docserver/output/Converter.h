// The document server's command line for converting documents without a
// client:  zn_docserver --convert-to pdf|png [--outdir DIR] FILE...
#pragma once

#include <iosfwd>
#include <string_view>

namespace zn::output {

// True when the arguments ask for a conversion rather than a server session.
bool IsConvertCommand(int argc, char** argv);

// Converts every FILE to one output named after it in DIR (the current folder
// by default): "name.pdf", or "name-1.png", "name-2.png"... one per page. A
// file that cannot be converted is reported on `errors` by its name and gets
// no output; the others are still converted. Returns 0 when every file was
// converted, 1 when some were not, 2 for arguments it cannot follow.
int RunConverter(int argc, char** argv, std::ostream& errors);

}  // namespace zn::output
