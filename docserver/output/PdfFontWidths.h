// The widths a PDF from cairo gives its embedded TrueType fonts, made exact.
//
// cairo writes each font's glyph widths cut to whole thousandths of an em,
// yet places the glyphs by their exact advances and leaves out the small
// corrections it thinks a viewer does not need. A viewer advances by the
// written widths, so text drifts left along a line by up to a thousandth of
// an em per glyph: 155 leader dots at 9 pt end 1.2 pt short. Writing the
// widths the embedded fonts themselves hold makes the two agree.
#pragma once

#include <string>

namespace zn::output {

// `pdf` with the width of every glyph of its embedded TrueType fonts taken
// from the font's own horizontal metrics; unchanged where the file is not
// laid out as cairo lays it out.
std::string WithExactFontWidths(std::string pdf);

}  // namespace zn::output
