#include "platform/keys.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace termdemo {

std::ostream& operator<<(std::ostream& out, const Key& key) {
    out << "Key{code " << static_cast<int>(key.code);
    if (key.code == KeyCode::Char)
        out << ", U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(key.ch)
            << std::dec;
    return out << ", modifiers " << int{key.modifiers} << "}";
}

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Feeds the chunks to a KeyInput as successive reads, taking every complete key after
// each, and finally lets go of whatever is still held.
std::vector<Key> decode_reads(const std::vector<std::string_view>& reads) {
    KeyInput input;
    std::vector<Key> keys;
    for (const std::string_view read : reads) {
        const std::span<std::uint8_t> space = input.free_space();
        EXPECT_LE(read.size(), space.size());
        std::copy(read.begin(), read.end(), space.begin());
        input.commit(read.size());
        while (const std::optional<Key> key = input.next(true))
            keys.push_back(*key);
    }
    while (input.holding()) {
        const std::optional<Key> key = input.next(false);
        if (!key) {
            ADD_FAILURE() << "bytes held after the input ended";
            break;
        }
        keys.push_back(*key);
    }
    return keys;
}

Key ch(char32_t c, std::uint8_t modifiers = 0) {
    return {KeyCode::Char, c, modifiers};
}
const Key ESC_KEY{KeyCode::Esc};
const Key OTHER{KeyCode::Other};
const Key ALT_OTHER{KeyCode::Other, 0, KEY_ALT};

struct DecodeCase {
    std::string_view bytes;
    std::vector<Key> keys;
};

TEST(KeyDecoding, BytesBecomeKeys) {
    const std::vector<DecodeCase> cases = {
        {"q", {ch('q')}},
        {"Q1 ", {ch('Q'), ch('1'), ch(' ')}},
        {"\x03", {ch('c', KEY_CTRL)}},
        {"\x11", {ch('q', KEY_CTRL)}},
        {"\x01\x1a", {ch('a', KEY_CTRL), ch('z', KEY_CTRL)}},
        {std::string_view("\0", 1), {ch(' ', KEY_CTRL)}},
        {"\x1c\x1f", {ch('\\', KEY_CTRL), ch('_', KEY_CTRL)}},
        {"\x7f", {OTHER}}, // Backspace
        // Esc, and Alt as ESC in front of a key
        {"\x1b", {ESC_KEY}},
        {"\x1bq", {ch('q', KEY_ALT)}},
        {"\x1b\x11", {ch('q', KEY_ALT | KEY_CTRL)}},
        {"\x1b\x31", {ch('1', KEY_ALT)}},
        {"\x1b\x1b", {Key{KeyCode::Esc, 0, KEY_ALT}}},
        {"\x1b\x1bq", {Key{KeyCode::Esc, 0, KEY_ALT}, ch('q')}},
        {"\x1b\xc3\xa9", {ALT_OTHER}},
        // CSI and SS3 sequences are one key each, whatever their parameters
        {"\x1b[A\x1b[B1", {OTHER, OTHER, ch('1')}},
        {"\x1bOA\x1bOPq", {OTHER, OTHER, ch('q')}},
        {"\x1b[1;5A\x1b[3;5~\x1b[24~\x1b[1;7~", {OTHER, OTHER, OTHER, OTHER}},
        {"\x1b[?1;2c\x1b[1$x\x1b[200~", {OTHER, OTHER, OTHER}},
        {"\x1b[[A\x1b[[E", {OTHER, OTHER}}, // the Linux console's F1 and F5
        {"\x1b\x1b[A\x1b\x1bOP", {ALT_OTHER, ALT_OTHER}},
        {"a\x1b[Bb", {ch('a'), OTHER, ch('b')}},
        // unfinished sequences at the end of the input: never a digit or a q
        {"\x1b[", {OTHER}},
        {"\x1bO", {OTHER}},
        {"\x1b[1;7", {OTHER}},
        {"\x1b[[", {OTHER}},
        {"\x1b\x1b[1", {OTHER}},
        // a sequence broken off by a byte that cannot be in it: that byte is a key again
        {"\x1b[1\x03", {OTHER, ch('c', KEY_CTRL)}},
        {"\x1b[\x03", {OTHER, ch('c', KEY_CTRL)}},
        {"\x1bO\x1b", {OTHER, ESC_KEY}},
        // UTF-8 text, one key per character; a broken character ends where it breaks
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {OTHER, OTHER, OTHER}},
        {"\xe2\x82", {OTHER}},
        {"\xe2q\x80\xff", {OTHER, ch('q'), OTHER, OTHER}},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(decode_reads({c.bytes}), c.keys) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(KeyDecoding, SequencesSplitAcrossReadsAreHeldUntilComplete) {
    const std::vector<std::pair<std::vector<std::string_view>, std::vector<Key>>> cases = {
        {{"\x1b", "[A", "7"}, {OTHER, ch('7')}},
        {{"\x1b[1;", "7A"}, {OTHER}},
        {{"\x1b", "O", "P"}, {OTHER}},
        {{"\x1b", "q"}, {ch('q', KEY_ALT)}},
        {{"\x1b\x1b", "[D"}, {ALT_OTHER}},
        {{"\xe2\x82", "\xac", "1"}, {OTHER, ch('1')}},
        {{"q\x1b", "1"}, {ch('q'), ch('1', KEY_ALT)}},
    };
    for (const auto& [reads, keys] : cases) {
        EXPECT_EQ(decode_reads(reads), keys) << testing::PrintToString(reads);
    }
}

TEST(KeyDecoding, OnlyTheUnfinishedEndIsHeld) {
    KeyInput input;
    constexpr std::string_view bytes = "\x1bq\x1b";
    std::copy(bytes.begin(), bytes.end(), input.free_space().begin());
    input.commit(bytes.size());
    EXPECT_EQ(input.next(true), ch('q', KEY_ALT));
    EXPECT_EQ(input.next(true), std::nullopt);
    EXPECT_TRUE(input.holding());
    EXPECT_EQ(input.next(false), ESC_KEY);
    EXPECT_FALSE(input.holding());
}

TEST(KeyCommands, WhatEachKeyDoes) {
    const std::vector<std::pair<std::string_view, KeyCommand>> cases = {
        {"q", {KeyAction::Quit}},
        {"\x1bq", {KeyAction::Quit}},    // Alt+q
        {"\x11", {KeyAction::Quit}},     // Ctrl+q
        {"\x1b", {KeyAction::Quit}},     // Esc
        {"\x1b\x1b", {KeyAction::Quit}}, // Alt+Esc
        {"\x03", {KeyAction::Quit}},     // Ctrl+c
        {"\x1b\x03", {KeyAction::Quit}}, // Ctrl+Alt+c
        {"1", {KeyAction::Seek, 0}},
        {"4", {KeyAction::Seek, 3}},
        {"7", {KeyAction::Seek, 6}},
        {"Q", {}},
        {"c", {}},
        {"0", {}},
        {"8", {}},
        {"\x1b\x31", {}}, // Alt+1
        {"\x1b\x37", {}}, // Alt+7
        {"\x1b[A", {}},
        {"\x1b[1;5D", {}},
        {"\x1bOP", {}},
        {"\x1b[3~", {}},
        {"\x1b[1;7~", {}},
        {"\x1b[[A", {}},
        {"\xc3\xa9", {}},
        {"\r", {}},
        {"\x1a", {}}, // Ctrl+z
    };
    for (const auto& [bytes, expected] : cases) {
        const std::vector<Key> keys = decode_reads({bytes});
        ASSERT_EQ(keys.size(), 1u) << testing::PrintToString(std::string(bytes));
        const KeyCommand command = command_for(keys[0]);
        EXPECT_EQ(command.action, expected.action) << testing::PrintToString(std::string(bytes));
        EXPECT_EQ(command.scene, expected.scene) << testing::PrintToString(std::string(bytes));
    }
}

// Random input, biased toward the bytes that start and shape sequences.
std::string random_input(std::mt19937_64& random, std::size_t max_length) {
    static constexpr std::string_view interesting =
        "\x1b\x1b\x1b[[O;;0123456789~AZPq\x03\xc3\xe2\xf0\x80\xbf";
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    std::uniform_int_distribution<int> coin(0, 2);
    std::uniform_int_distribution<std::size_t> pick(0, interesting.size() - 1);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::string text(length(random), '\0');
    for (char& c : text) {
        c = coin(random) == 0 ? static_cast<char>(any_byte(random)) : interesting[pick(random)];
    }
    return text;
}

// Every split of the input into reads decodes to the same keys as the input in one read,
// and every byte is used up. AddressSanitizer watches for reads out of bounds.
TEST(KeyDecodingFuzz, ReadsSplitAnywhereDecodeAlike) {
    std::mt19937_64 random(20260412);
    for (int round = 0; round < 20000; ++round) {
        // Short enough that no sequence reaches the longest that is held.
        const std::string text = random_input(random, 24);
        std::vector<std::string_view> reads;
        std::uniform_int_distribution<std::size_t> cut(1, 6);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t size = std::min(cut(random), text.size() - at);
            reads.push_back(std::string_view(text).substr(at, size));
            at += size;
        }
        ASSERT_EQ(decode_reads(reads), decode_reads({text})) << testing::PrintToString(text);
    }
}

TEST(KeyDecodingFuzz, EveryByteIsConsumed) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = random_input(random, 200);
        const std::span<const std::uint8_t> bytes = as_bytes(text);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const DecodedKey held = decode_key(bytes.subspan(at), true);
            ASSERT_LE(held.consumed, bytes.size() - at);
            if (held.consumed == 0) { // only an unfinished sequence at the very end waits
                ASSERT_LT(bytes.size() - at, MAX_SEQUENCE + 2) << testing::PrintToString(text);
            }
            const DecodedKey decoded = decode_key(bytes.subspan(at), false);
            ASSERT_GE(decoded.consumed, 1u) << testing::PrintToString(text);
            ASSERT_LE(decoded.consumed, bytes.size() - at);
            at += decoded.consumed;
        }
    }
}

} // namespace
} // namespace termdemo
