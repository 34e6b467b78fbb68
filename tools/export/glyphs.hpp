// The coverage of a glyph in a video cell of 8 x 16 pixels, drawn anti-aliased with the font
// that fontconfig finds for `monospace` (or, for a character it lacks, another font that has
// it). Each glyph is drawn once and kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace termdemo {

inline constexpr std::size_t CELL_PIXEL_WIDTH = 8;
inline constexpr std::size_t CELL_PIXEL_HEIGHT = 16;

// Row by row from the top: 0 shows the background, 255 the foreground.
using GlyphCoverage = std::array<std::uint8_t, CELL_PIXEL_WIDTH * CELL_PIXEL_HEIGHT>;

class GlyphAtlas {
  public:
    // Finds and opens the monospace font; throws std::runtime_error when there is none.
    GlyphAtlas();
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The glyph's coverage; a character no font has covers the whole cell.
    [[nodiscard]] const GlyphCoverage& coverage(char32_t glyph);

  private:
    struct Library;
    struct Face;

    // The font file that fontconfig matches for monospace text holding `glyph` (0: any).
    [[nodiscard]] Face* face_for(char32_t glyph);
    [[nodiscard]] Face* open_face(const std::string& file, int index);
    [[nodiscard]] GlyphCoverage draw(char32_t glyph);

    std::unique_ptr<Library> library_;
    std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces_;
    Face* primary_ = nullptr;
    std::unordered_map<char32_t, GlyphCoverage> drawn_;
};

} // namespace termdemo
