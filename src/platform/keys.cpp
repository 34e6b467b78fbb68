#include "platform/keys.hpp"

#include "core/panic.hpp"

#include <cstring>

namespace termdemo {

namespace {

constexpr std::uint8_t ESC = 0x1B;

using Bytes = std::span<const std::uint8_t>;

bool within(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) {
    return b >= lo && b <= hi;
}

// The length of the key at the front of the bytes, or nothing when they end before it does.
// A key ends early at a byte that cannot be part of it, so a control byte (Ctrl-C) typed
// into an unfinished sequence is read as a key of its own.
using Length = std::optional<std::size_t>;

// CSI: "ESC [", parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, a final byte
// 0x40-0x7E. The Linux console sends F1 to F5 as "ESC [ [" and one letter.
Length csi_length(Bytes bytes) {
    std::size_t end = 2;
    if (end < bytes.size() && bytes[end] == '[') {
        return bytes.size() > 3 ? Length{within(bytes[3], 'A', 'E') ? 4 : 3} : std::nullopt;
    }
    while (end < bytes.size() && within(bytes[end], 0x30, 0x3F))
        ++end;
    while (end < bytes.size() && within(bytes[end], 0x20, 0x2F))
        ++end;
    if (end == bytes.size()) return std::nullopt;
    return within(bytes[end], 0x40, 0x7E) ? end + 1 : end;
}

// SS3: "ESC O" and one final byte.
Length ss3_length(Bytes bytes) {
    if (bytes.size() == 2) return std::nullopt;
    return within(bytes[2], 0x40, 0x7E) ? 3 : 2;
}

// A UTF-8 character: a lead byte and the continuation bytes it calls for. A stray byte
// stands alone.
Length utf8_length(Bytes bytes) {
    const std::uint8_t lead = bytes[0];
    const std::size_t length = within(lead, 0xC2, 0xDF)   ? 2
                               : within(lead, 0xE0, 0xEF) ? 3
                               : within(lead, 0xF0, 0xF4) ? 4
                                                          : 1;
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size()) return std::nullopt;
        if (!within(bytes[i], 0x80, 0xBF)) return i;
    }
    return length;
}

// A key that does not start with ESC: a control byte, an ASCII character, or UTF-8 text.
std::optional<DecodedKey> plain_key(Bytes bytes) {
    const std::uint8_t b = bytes[0];
    const auto ctrl = [](char32_t c) { return DecodedKey{{KeyCode::Char, c, KEY_CTRL}, 1}; };
    if (b == 0x00) return ctrl(U' ');
    if (b <= 0x1A) return ctrl(U'a' + (b - 1u)); // Tab is Ctrl+i, Enter Ctrl+m
    if (b < 0x20) return ctrl(b + 0x40u);        // Ctrl with \ ] ^ _
    if (b < 0x7F) return DecodedKey{{KeyCode::Char, b, 0}, 1};
    if (b == 0x7F) return DecodedKey{{}, 1}; // Backspace
    const Length length = utf8_length(bytes);
    if (!length) return std::nullopt;
    return DecodedKey{{}, *length};
}

// The key at the front, or nothing when the bytes end before it does.
std::optional<DecodedKey> complete_key(Bytes bytes) {
    if (bytes[0] != ESC) return plain_key(bytes);
    if (bytes.size() == 1) return std::nullopt;
    const std::uint8_t second = bytes[1];
    if (second == '[' || second == 'O') {
        const Length length = second == '[' ? csi_length(bytes) : ss3_length(bytes);
        if (!length) return std::nullopt;
        return DecodedKey{{}, *length};
    }
    if (second == ESC) { // Alt+Esc, or Alt with a sequence ("ESC ESC [ A")
        if (bytes.size() == 2) return std::nullopt;
        if (bytes[2] != '[' && bytes[2] != 'O') return DecodedKey{{KeyCode::Esc, 0, KEY_ALT}, 2};
    }
    std::optional<DecodedKey> inner = complete_key(bytes.subspan(1));
    if (!inner) return std::nullopt;
    inner->key.modifiers |= KEY_ALT;
    ++inner->consumed; // the ESC in front
    return inner;
}

// The bytes left when nothing more is coming, none of them a complete key: a lone ESC, an
// ESC pair, or the start of a sequence or character that is given up.
DecodedKey unfinished_key(Bytes bytes) {
    if (bytes.size() == 1 && bytes[0] == ESC) return {{KeyCode::Esc, 0, 0}, 1};
    if (bytes.size() == 2 && bytes[0] == ESC && bytes[1] == ESC) {
        return {{KeyCode::Esc, 0, KEY_ALT}, 2};
    }
    return {{}, bytes.size()};
}

} // namespace

DecodedKey decode_key(Bytes bytes, bool more_may_follow) {
    if (bytes.empty()) return {};
    if (const std::optional<DecodedKey> key = complete_key(bytes)) return *key;
    if (more_may_follow && bytes.size() < MAX_SEQUENCE) return {};
    return unfinished_key(bytes);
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
    const bool plain_digit = (key.modifiers & (KEY_CTRL | KEY_ALT)) == 0;
    if (key.ch >= U'1' && key.ch <= U'7' && plain_digit) return {KeyAction::Seek, key.ch - U'1'};
    return {};
}

} // namespace termdemo
