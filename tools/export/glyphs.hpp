// The coverage of a glyph in a video cell of 8 x 16 pixels. The space, the block elements,
// the shades and the braille patterns are drawn by the program itself (engine/glyph_raster);
// every other glyph is text, drawn anti-aliased with one font: the file given, else the font
// fontconfig finds for "DejaVu Sans Mono", else for "monospace". A character that font lacks
// comes from another font that fontconfig finds for it. Each glyph is drawn once and kept.
#pragma once

#include "engine/glyph_raster.hpp"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace termdemo {

// A font file that cannot be opened or drawn with.
class UnusableFont : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class GlyphAtlas {
  public:
    // Opens `font_file`, or finds the font as above. Throws UnusableFont when `font_file`
    // cannot be used, std::runtime_error when no font is found.
    explicit GlyphAtlas(const std::optional<std::string>& font_file = std::nullopt);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The glyph's coverage; a character no font has covers the whole cell.
    [[nodiscard]] const GlyphCoverage& coverage(char32_t glyph);

    // The text font: its family, style and file, such as
    // "DejaVu Sans Mono Book (/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf)".
    [[nodiscard]] std::string font_description() const;

  private:
    struct Library;
    struct Face;

    // The font file that fontconfig matches for `family` holding `glyph` (0: any).
    [[nodiscard]] Face* face_for(const char* family, char32_t glyph);
    // The font fontconfig finds for the text.
    [[nodiscard]] Face* default_face();
    // The face, scaled and placed in the cell; nothing when it cannot be drawn with.
    [[nodiscard]] Face* open_face(const std::string& file, int index);
    [[nodiscard]] GlyphCoverage draw(char32_t glyph);

    std::unique_ptr<Library> library_;
    std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces_;
    Face* primary_ = nullptr;
    std::unordered_map<char32_t, GlyphCoverage> drawn_;
};

} // namespace termdemo
