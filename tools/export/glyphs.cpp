/*
 * Turns characters into 8 x 16 coverage masks for video cells. coverage() looks in a per-character
 * cache first, then asks the program's own rasteriser, and only then draws the character with
 * FreeType. Fonts are found through fontconfig and opened at most once per file and index into
 * faces_, which owns them; primary_ and the faces that fill in missing characters point into that
 * map. Library holds the FreeType and fontconfig handles every face depends on, so faces must be
 * released before it.
 */
#include "export/glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace termdemo {

namespace {

// The font the text is drawn with when fontconfig has it: the Debian package's dependency.
constexpr const char* PREFERRED_FAMILY = "DejaVu Sans Mono";
// Used twice: as the fallback when the preferred family cannot be opened, and as the family
// searched for a font holding a character the text font lacks.
constexpr const char* GENERIC_FAMILY = "monospace";

// The deleters let unique_ptr release fontconfig and FreeType objects on every early return below.
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct CharSetDeleter {
    void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};

struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// Whether one of the match's family names is `family`.
bool has_family(FcPattern* match, const char* family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) return true;
    }
    return false;
}

// The advance of the font's digits, in font units: the width of every cell in a monospace
// font. A font without a zero falls back to its widest advance.
long cell_advance(FT_Face face) {
    FT_Fixed advance = 0;
    // Index 0 means the font has no zero; FT_LOAD_NO_SCALE keeps the advance in font units, the
    // same units as the ascender and descender it is compared with.
    const FT_UInt zero = FT_Get_Char_Index(face, U'0');
    if (zero != 0 && FT_Get_Advance(face, zero, FT_LOAD_NO_SCALE, &advance) == 0 && advance > 0) {
        return advance;
    }
    return face->max_advance_width;
}

} // namespace

struct GlyphAtlas::Library {
    FT_Library freetype = nullptr;
    FcConfig* fontconfig = nullptr;

    Library() {
        // FreeType is started first; a failed fontconfig load releases it by hand, since the
        // destructor does not run for a constructor that throws.
        if (FT_Init_FreeType(&freetype) != 0) throw std::runtime_error("FreeType cannot start");
        fontconfig = FcInitLoadConfigAndFonts();
        if (fontconfig == nullptr) {
            FT_Done_FreeType(freetype);
            throw std::runtime_error("fontconfig cannot load its configuration");
        }
    }
    ~Library() {
        FcConfigDestroy(fontconfig);
        FT_Done_FreeType(freetype);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// A font scaled from its own metrics so that its advance fills the cell's width or its
// ascent and descent fill the cell's height, whichever is reached first, and centred in the
// cell.
struct GlyphAtlas::Face {
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face;
    std::string file;
    int left = 0;     // the pen's column in the cell
    int baseline = 0; // the baseline's row in the cell
};

GlyphAtlas::GlyphAtlas(const std::optional<std::string>& font_file)
    : library_(std::make_unique<Library>()) {
    if (font_file) {
        // Checked first so that a missing or unreadable file is reported with its errno text
        // rather than as an unusable font.
        if (::access(font_file->c_str(), R_OK) != 0) {
            throw UnusableFont("font '" + *font_file + "': " + std::strerror(errno));
        }
        primary_ = open_face(*font_file, 0);
        if (primary_ == nullptr) {
            throw UnusableFont("'" + *font_file + "' is not a scalable font file");
        }
        // A given file is never replaced by a searched font, although draw() still takes missing
        // characters from other fonts.
        return;
    }
    primary_ = default_face();
    if (primary_ == nullptr) throw std::runtime_error("no monospace font found");
}

GlyphAtlas::~GlyphAtlas() {
    faces_.clear(); // before the library they belong to
}

const GlyphCoverage& GlyphAtlas::coverage(char32_t glyph) {
    const auto found = drawn_.find(glyph);
    if (found != drawn_.end()) return found->second;
    const std::optional<GlyphCoverage> raster = raster_glyph(glyph);
    // drawn_ is an unordered_map, whose element references stay valid when it grows, so the
    // reference returned here outlives later insertions.
    return drawn_.emplace(glyph, raster ? *raster : draw(glyph)).first->second;
}

std::string GlyphAtlas::font_description() const {
    const FT_Face face = primary_->face.get();
    std::string name = face->family_name != nullptr ? face->family_name : "an unnamed font";
    if (face->style_name != nullptr) name += std::string(" ") + face->style_name;
    return name + " (" + primary_->file + ")";
}

GlyphAtlas::Face* GlyphAtlas::default_face() {
    const Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(PREFERRED_FAMILY)));
    if (!pattern) return nullptr;
    // Both substitutions fill in the pattern with the configuration's defaults before matching,
    // which FcFontMatch expects.
    FcConfigSubstitute(library_->fontconfig, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(library_->fontconfig, pattern.get(), &result));
    FcChar8* file = nullptr;
    // FcFontMatch returns the closest font even when the family is not installed, so the match
    // counts only when it names DejaVu Sans Mono; otherwise the generic family is used.
    if (match && has_family(match.get(), PREFERRED_FAMILY) &&
        FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch) {
        int index = 0;
        FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
        if (Face* face = open_face(reinterpret_cast<const char*>(file), index)) return face;
    }
    return face_for(GENERIC_FAMILY, 0);
}

GlyphAtlas::Face* GlyphAtlas::face_for(const char* family, char32_t glyph) {
    const Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family)));
    if (!pattern) return nullptr;
    // With a character, the pattern asks for a font that covers it.
    if (glyph != 0) {
        const std::unique_ptr<FcCharSet, CharSetDeleter> wanted(FcCharSetCreate());
        FcCharSetAddChar(wanted.get(), glyph);
        FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
    }
    FcConfigSubstitute(library_->fontconfig, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(library_->fontconfig, pattern.get(), &result));
    if (!match) return nullptr;
    FcCharSet* has = nullptr;
    // The best match may still lack the character; returning nothing then makes draw() fill the
    // whole cell.
    if (glyph != 0 && (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &has) != FcResultMatch ||
                       !FcCharSetHasChar(has, glyph))) {
        return nullptr;
    }
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    return open_face(reinterpret_cast<const char*>(file), index);
}

GlyphAtlas::Face* GlyphAtlas::open_face(const std::string& file, int index) {
    // operator[] makes an empty slot on the first request; a failed open leaves it empty, so a
    // later request tries the file again.
    auto& slot = faces_[{file, index}];
    if (slot) return slot.get();
    FT_Face opened = nullptr;
    if (FT_New_Face(library_->freetype, file.c_str(), index, &opened) != 0) return nullptr;
    auto face = std::make_unique<Face>();
    face->face.reset(opened);
    face->file = file;
    // Bitmap-only fonts cannot be scaled to the cell; returning here frees the FreeType face
    // through the deleter.
    if (!FT_IS_SCALABLE(opened)) return nullptr;

    const double em = opened->units_per_EM;
    const double ascent = opened->ascender;
    const double descent = -static_cast<double>(opened->descender);
    const double line = ascent + descent;
    const double advance = static_cast<double>(cell_advance(opened));
    if (em <= 0.0 || ascent <= 0.0 || line <= 0.0 || advance <= 0.0) return nullptr;
    const double pixels_per_em =
        std::min(CELL_PIXEL_WIDTH * em / advance, CELL_PIXEL_HEIGHT * em / line);
    // The size is in 26.6 fixed point, hence the factor 64; at 72 dpi a point is a pixel, and
    // width 0 means the same as the height.
    if (FT_Set_Char_Size(opened, 0, static_cast<FT_F26Dot6>(std::lround(pixels_per_em * 64.0)), 72,
                         72) != 0) {
        return nullptr;
    }
    const double scale = pixels_per_em / em;
    face->left = static_cast<int>(std::lround((CELL_PIXEL_WIDTH - advance * scale) / 2.0));
    face->baseline =
        static_cast<int>(std::lround((CELL_PIXEL_HEIGHT - line * scale) / 2.0 + ascent * scale));
    slot = std::move(face);
    return slot.get();
}

GlyphCoverage GlyphAtlas::draw(char32_t glyph) {
    GlyphCoverage coverage{};
    Face* face = primary_;
    if (FT_Get_Char_Index(face->face.get(), glyph) == 0) face = face_for(GENERIC_FAMILY, glyph);
    if (face == nullptr ||
        FT_Load_Char(face->face.get(), glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
        // A character no font can draw becomes a solid cell, so its place stays visible.
        coverage.fill(255);
        return coverage;
    }
    const FT_GlyphSlot slot = face->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Grey bitmaps hold one byte of coverage per pixel; mono ones pack eight pixels per byte, the
    // leftmost in the high bit.
    const bool grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY; // else one bit a pixel
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        // bitmap_top is the height of the bitmap's top row above the baseline, so row 0 lands at
        // baseline - bitmap_top; x is likewise offset by the pen column and bitmap_left.
        const int y = face->baseline - slot->bitmap_top + static_cast<int>(row);
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const int x = face->left + slot->bitmap_left + static_cast<int>(column);
            // Ink outside the 8 x 16 cell, such as tall accents or wide fallback glyphs, is
            // clipped.
            if (x < 0 || x >= static_cast<int>(CELL_PIXEL_WIDTH) || y < 0 ||
                y >= static_cast<int>(CELL_PIXEL_HEIGHT)) {
                continue;
            }
            const bool bit = (line[column / 8] >> (7 - column % 8)) & 1;
            coverage[static_cast<std::size_t>(y) * CELL_PIXEL_WIDTH + static_cast<std::size_t>(x)] =
                grey  ? line[column]
                : bit ? 255
                      : 0;
        }
    }
    return coverage;
}

} // namespace termdemo
