#include "export/glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace termdemo {

namespace {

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

} // namespace

struct GlyphAtlas::Library {
    FT_Library freetype = nullptr;
    FcConfig* fontconfig = nullptr;

    Library() {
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

// A font scaled so that one advance fills the cell's width or its line fills the cell's
// height, whichever is reached first, and centred in the cell.
struct GlyphAtlas::Face {
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face;
    int left = 0;     // the pen's column in the cell
    int baseline = 0; // the baseline's row in the cell
};

GlyphAtlas::GlyphAtlas() : library_(std::make_unique<Library>()) {
    primary_ = face_for(0);
    if (primary_ == nullptr) throw std::runtime_error("no monospace font found");
}

GlyphAtlas::~GlyphAtlas() {
    faces_.clear(); // before the library they belong to
}

const GlyphCoverage& GlyphAtlas::coverage(char32_t glyph) {
    const auto found = drawn_.find(glyph);
    if (found != drawn_.end()) return found->second;
    return drawn_.emplace(glyph, draw(glyph)).first->second;
}

GlyphAtlas::Face* GlyphAtlas::face_for(char32_t glyph) {
    const Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("monospace")));
    if (!pattern) return nullptr;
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
    auto& slot = faces_[{file, index}];
    if (slot) return slot.get();
    FT_Face opened = nullptr;
    if (FT_New_Face(library_->freetype, file.c_str(), index, &opened) != 0) return nullptr;
    auto face = std::make_unique<Face>();
    face->face.reset(opened);

    const double em = opened->units_per_EM;
    const double line = opened->ascender - opened->descender;
    const double advance = opened->max_advance_width;
    if (em <= 0.0 || line <= 0.0 || advance <= 0.0) return nullptr;
    const double pixels_per_em =
        std::min(CELL_PIXEL_WIDTH * em / advance, CELL_PIXEL_HEIGHT * em / line);
    if (FT_Set_Char_Size(opened, 0, static_cast<FT_F26Dot6>(std::lround(pixels_per_em * 64.0)), 72,
                         72) != 0) {
        return nullptr;
    }
    const double scale = pixels_per_em / em;
    face->left = static_cast<int>(std::lround((CELL_PIXEL_WIDTH - advance * scale) / 2.0));
    face->baseline = static_cast<int>(
        std::lround((CELL_PIXEL_HEIGHT - line * scale) / 2.0 + opened->ascender * scale));
    slot = std::move(face);
    return slot.get();
}

GlyphCoverage GlyphAtlas::draw(char32_t glyph) {
    GlyphCoverage coverage{};
    Face* face = primary_;
    if (FT_Get_Char_Index(face->face.get(), glyph) == 0) face = face_for(glyph);
    if (face == nullptr ||
        FT_Load_Char(face->face.get(), glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
        coverage.fill(255);
        return coverage;
    }
    const FT_GlyphSlot slot = face->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const bool grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY; // else one bit a pixel
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        const int y = face->baseline - slot->bitmap_top + static_cast<int>(row);
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const int x = face->left + slot->bitmap_left + static_cast<int>(column);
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
