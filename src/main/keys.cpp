#include "main/keys.hpp"

#include "engine/panic.hpp"

#include <algorithm>
#include <cstring>

namespace termdemo {

namespace {

constexpr std::uint8_t ESC = 0x1B;

using Bytes = std::span<const std::uint8_t>;

constexpr DecodedKey waiting_for_more() {
    return {};
}

constexpr DecodedKey key_of(KeyCode code, std::size_t consumed, std::uint8_t modifiers = 0) {
    return {Key{code, 0, 0, modifiers}, consumed};
}

constexpr DecodedKey char_key(char32_t ch, std::size_t consumed, std::uint8_t modifiers = 0) {
    return {Key{KeyCode::Char, ch, 0, modifiers}, consumed};
}

constexpr DecodedKey function_key(unsigned number, std::size_t consumed,
                                  std::uint8_t modifiers = 0) {
    return {Key{KeyCode::Function, 0, static_cast<std::uint8_t>(number), modifiers}, consumed};
}

constexpr DecodedKey unknown(std::size_t consumed) {
    return key_of(KeyCode::Unknown, consumed);
}

// The shape of a UTF-8 sequence that starts with a given byte: its length and the range its
// second byte must lie in (which rules out overlong forms, surrogates and values above
// U+10FFFF). Length 0 for a byte that cannot start one.
struct Utf8Lead {
    std::size_t length;
    std::uint8_t second_min;
    std::uint8_t second_max;
};

constexpr Utf8Lead utf8_lead(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// A character of UTF-8 text. An invalid sequence is Unknown and consumes its valid start
// (at least one byte), so decoding resumes at the first byte that does not fit.
DecodedKey decode_utf8(Bytes bytes, bool more_may_follow) {
    const Utf8Lead lead = utf8_lead(bytes[0]);
    if (lead.length == 0) return unknown(1);
    char32_t ch = bytes[0] & (0x7Fu >> lead.length);
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (i == bytes.size()) return more_may_follow ? waiting_for_more() : unknown(i);
        const std::uint8_t b = bytes[i];
        const std::uint8_t lowest = i == 1 ? lead.second_min : 0x80;
        const std::uint8_t highest = i == 1 ? lead.second_max : 0xBF;
        if (b < lowest || b > highest) return unknown(i);
        ch = (ch << 6) | (b & 0x3Fu);
    }
    return char_key(ch, lead.length);
}

// A key that is not an escape sequence: a control byte, ASCII or UTF-8 text.
DecodedKey decode_plain(Bytes bytes, bool more_may_follow) {
    const std::uint8_t b = bytes[0];
    if (b == 0x00) return char_key(U' ', 1, KEY_CTRL);
    if (b <= 0x1A) return char_key(U'a' + (b - 1u), 1, KEY_CTRL); // Tab is Ctrl+i, Enter Ctrl+m
    if (b < 0x20) return char_key(static_cast<char32_t>(b + 0x40u), 1, KEY_CTRL); // Ctrl+\ ] ^ _
    if (b == 0x7F) return key_of(KeyCode::Backspace, 1);
    if (b < 0x80) return char_key(b, 1);
    return decode_utf8(bytes, more_may_follow);
}

// The modifiers of an xterm-style parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
std::uint8_t modifiers_of(unsigned parameter) {
    if (parameter <= 1) return 0;
    const unsigned bits = parameter - 1;
    std::uint8_t modifiers = 0;
    if (bits & 1u) modifiers |= KEY_SHIFT;
    if (bits & 2u) modifiers |= KEY_ALT;
    if (bits & 4u) modifiers |= KEY_CTRL;
    if (bits & 8u) modifiers |= KEY_SUPER;
    return modifiers;
}

// Up to two decimal parameters separated by ';'. Anything else among the parameter bytes
// (private markers, sub-parameters) marks a sequence that is not a key we know.
struct CsiParameters {
    std::array<unsigned, 2> values{};
    std::size_t count = 0;
    bool plain = true;
};

CsiParameters parse_parameters(Bytes text) {
    CsiParameters parameters;
    if (text.empty()) return parameters;
    std::size_t index = 0;
    for (const std::uint8_t b : text) {
        if (b >= '0' && b <= '9') {
            if (index < parameters.values.size()) {
                unsigned& value = parameters.values[index];
                value = std::min(value * 10 + (b - '0'), 9999u);
            }
        } else if (b == ';') {
            ++index;
        } else {
            parameters.plain = false;
        }
    }
    parameters.count = index + 1;
    return parameters;
}

// The key of a letter that ends a CSI or SS3 sequence; Unknown for other letters.
KeyCode letter_key(std::uint8_t final_byte, unsigned& function_number) {
    switch (final_byte) {
    case 'A':
        return KeyCode::Up;
    case 'B':
        return KeyCode::Down;
    case 'C':
        return KeyCode::Right;
    case 'D':
        return KeyCode::Left;
    case 'H':
        return KeyCode::Home;
    case 'F':
        return KeyCode::End;
    case 'Z':
        return KeyCode::BackTab;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        function_number = final_byte - 'P' + 1u;
        return KeyCode::Function;
    default:
        return KeyCode::Unknown;
    }
}

// The key of "CSI n ~" by its number n.
KeyCode tilde_key(unsigned n, unsigned& function_number) {
    switch (n) {
    case 1:
    case 7:
        return KeyCode::Home;
    case 2:
        return KeyCode::Insert;
    case 3:
        return KeyCode::Delete;
    case 4:
    case 8:
        return KeyCode::End;
    case 5:
        return KeyCode::PageUp;
    case 6:
        return KeyCode::PageDown;
    default:
        break;
    }
    // F1 to F20 are numbered with gaps: 11-15, 17-21, 23-26, 28-29, 31-34.
    static constexpr std::array<std::uint8_t, 20> FUNCTION_CODES = {
        11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    const auto* found = std::find(FUNCTION_CODES.begin(), FUNCTION_CODES.end(), n);
    if (found == FUNCTION_CODES.end()) return KeyCode::Unknown;
    function_number = static_cast<unsigned>(found - FUNCTION_CODES.begin()) + 1;
    return KeyCode::Function;
}

// "ESC [", parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, a final byte 0x40-0x7E.
DecodedKey decode_csi(Bytes bytes, bool more_may_follow) {
    if (bytes.size() == 2) return more_may_follow ? waiting_for_more() : char_key(U'[', 2, KEY_ALT);
    if (bytes[2] == '[') { // the Linux console's F1 to F5: "ESC [ [" and A to E
        if (bytes.size() == 3) return more_may_follow ? waiting_for_more() : unknown(3);
        if (bytes[3] >= 'A' && bytes[3] <= 'E') return function_key(bytes[3] - 'A' + 1u, 4);
        return unknown(3);
    }
    std::size_t end = 2;
    while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F)
        ++end;
    const std::size_t parameters_end = end;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2F)
        ++end;
    if (end == bytes.size()) {
        return more_may_follow && end < MAX_SEQUENCE ? waiting_for_more() : unknown(end);
    }
    const std::uint8_t final_byte = bytes[end];
    if (final_byte < 0x40 || final_byte > 0x7E) { // broken off by a byte that cannot be in it
        return end == 2 ? char_key(U'[', 2, KEY_ALT) : unknown(end);
    }
    const std::size_t consumed = end + 1;
    const CsiParameters parameters = parse_parameters(bytes.subspan(2, parameters_end - 2));
    if (end != parameters_end || !parameters.plain) return unknown(consumed);

    unsigned function_number = 0;
    const KeyCode code = final_byte == '~' ? tilde_key(parameters.values[0], function_number)
                                           : letter_key(final_byte, function_number);
    if (code == KeyCode::Unknown) return unknown(consumed);
    const std::uint8_t modifiers = parameters.count >= 2 ? modifiers_of(parameters.values[1]) : 0;
    if (code == KeyCode::Function) return function_key(function_number, consumed, modifiers);
    return key_of(code, consumed, modifiers);
}

// "ESC O" and one final byte: arrows, Home, End and F1 to F4 in application mode.
DecodedKey decode_ss3(Bytes bytes, bool more_may_follow) {
    if (bytes.size() == 2) return more_may_follow ? waiting_for_more() : char_key(U'O', 2, KEY_ALT);
    const std::uint8_t final_byte = bytes[2];
    if (final_byte < 0x40 || final_byte > 0x7E) return char_key(U'O', 2, KEY_ALT);
    unsigned function_number = 0;
    const KeyCode code = letter_key(final_byte, function_number);
    if (code == KeyCode::Function) return function_key(function_number, 3);
    return key_of(code, 3);
}

DecodedKey with_alt(DecodedKey inner) {
    if (inner.consumed == 0) return inner;
    inner.key.modifiers |= KEY_ALT;
    ++inner.consumed; // the ESC in front
    return inner;
}

} // namespace

DecodedKey decode_key(Bytes bytes, bool more_may_follow) {
    if (bytes.empty()) return waiting_for_more();
    if (bytes[0] != ESC) return decode_plain(bytes, more_may_follow);
    if (bytes.size() == 1) return more_may_follow ? waiting_for_more() : key_of(KeyCode::Esc, 1);
    switch (bytes[1]) {
    case '[':
        return decode_csi(bytes, more_may_follow);
    case 'O':
        return decode_ss3(bytes, more_may_follow);
    case ESC:
        // Alt+Esc, or Alt with a key that is itself a sequence ("ESC ESC [ A").
        if (bytes.size() == 2) {
            return more_may_follow ? waiting_for_more() : key_of(KeyCode::Esc, 2, KEY_ALT);
        }
        if (bytes[2] == '[' || bytes[2] == 'O') {
            return with_alt(decode_key(bytes.subspan(1), more_may_follow));
        }
        return key_of(KeyCode::Esc, 2, KEY_ALT);
    default:
        return with_alt(decode_plain(bytes.subspan(1), more_may_follow));
    }
}

std::span<std::uint8_t> KeyInput::free_space() {
    if (start_ > 0) {
        std::memmove(bytes_.data(), bytes_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    return std::span<std::uint8_t>(bytes_).subspan(end_);
}

void KeyInput::commit(std::size_t count) {
    if (count > CAPACITY - end_) panic("more key bytes committed than there was room for");
    end_ += count;
}

std::optional<Key> KeyInput::next(bool more_may_follow) {
    const Bytes held = Bytes(bytes_).subspan(start_, end_ - start_);
    const DecodedKey decoded = decode_key(held, more_may_follow);
    if (decoded.consumed == 0) return std::nullopt;
    start_ += decoded.consumed;
    return decoded.key;
}

KeyCommand command_for(const Key& key) {
    if (key.code == KeyCode::Esc) return {KeyAction::Quit};
    if (key.code != KeyCode::Char) return {};
    if (key.ch == U'q') return {KeyAction::Quit};
    if (key.ch == U'c' && (key.modifiers & KEY_CTRL) != 0) return {KeyAction::Quit};
    const bool plain_digit = (key.modifiers & (KEY_CTRL | KEY_ALT | KEY_SUPER)) == 0;
    if (key.ch >= U'1' && key.ch <= U'7' && plain_digit) return {KeyAction::Seek, key.ch - U'1'};
    return {};
}

} // namespace termdemo
