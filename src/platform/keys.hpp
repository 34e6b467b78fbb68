// Key presses from the terminal's input bytes, and what the demo does with them.
//
// The demo acts on a few plain keys only: q, Esc, Ctrl-C and the digits 1 to 7. Decoding is
// a pure function of the bytes (no reading here) that tells those apart from everything
// else: ASCII characters, Ctrl with a letter (bytes 0x01 to 0x1A), Esc, Alt with a key (ESC
// in front of it), and as single keys of no meaning the escape sequences a terminal sends
// for arrows, function keys and the like (CSI, SS3) and the characters of UTF-8 text. A key
// that may still be incomplete at the end of the bytes read so far is held until the caller
// says nothing more is coming.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace termdemo {

enum class KeyCode : std::uint8_t {
    Char, // an ASCII character in `ch` (Ctrl with a letter as the lower-case letter, KEY_CTRL)
    Esc,
    Other, // any other key: an escape sequence, Backspace, a character beyond ASCII
};

inline constexpr std::uint8_t KEY_ALT = 1;
inline constexpr std::uint8_t KEY_CTRL = 2;

struct Key {
    KeyCode code = KeyCode::Other;
    char32_t ch = 0;
    std::uint8_t modifiers = 0;

    friend constexpr bool operator==(const Key&, const Key&) = default;
};

// The longest key that is held waiting for more bytes; a longer unfinished sequence is
// given up as one Other key.
inline constexpr std::size_t MAX_SEQUENCE = 32;

struct DecodedKey {
    Key key;
    std::size_t consumed = 0; // 0: the bytes may be the start of a longer key
};

// Decodes the key at the front of `bytes`. With `more_may_follow`, bytes that may be the
// start of a longer key (a lone ESC, an unfinished sequence, part of a UTF-8 character)
// give consumed = 0; without it, every non-empty input consumes at least one byte (a lone
// ESC is then the Esc key). Empty input gives consumed = 0.
[[nodiscard]] DecodedKey decode_key(std::span<const std::uint8_t> bytes, bool more_may_follow);

// The bytes read from the terminal that are not yet decoded, in a fixed buffer.
class KeyInput {
  public:
    static constexpr std::size_t CAPACITY = 256;

    // Room for the next read, after the bytes still held.
    [[nodiscard]] std::span<std::uint8_t> free_space();
    // `count` bytes were written to the front of free_space().
    void commit(std::size_t count);

    // The next complete key, or nothing when the bytes left (if any) may still be the start
    // of a key. Without `more_may_follow` they are decoded as they are.
    [[nodiscard]] std::optional<Key> next(bool more_may_follow);

    [[nodiscard]] bool holding() const { return start_ != end_; }

  private:
    std::array<std::uint8_t, CAPACITY> bytes_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

enum class KeyAction : std::uint8_t { None, Quit, Seek };

struct KeyCommand {
    KeyAction action = KeyAction::None;
    std::size_t scene = 0; // for Seek: 0 for the key 1, ..., 6 for the key 7
};

// q (any modifiers), Esc (any modifiers) and Ctrl+c quit; 1 to 7 without Ctrl or Alt seek
// to the start of scenes 1 to 7; every other key does nothing.
[[nodiscard]] KeyCommand command_for(const Key& key);

} // namespace termdemo
