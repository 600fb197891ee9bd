// Bytes from the terminal, any values; the first two bytes choose how they are split into reads.
// The decoder never gives more keys than it was fed bytes, every key text is one character
// other than NUL or NUL and a scan code, nothing stays held once the escape wait has passed,
// and bytes split into reads that follow each other within the escape wait give the same keys
// as the same bytes read at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "fuzz/fuzz_support.h"

namespace station {
namespace {

using Keys = std::vector<std::string>;

void take_keys(KeyDecoder& decoder, double now, Keys& keys) {
    for (std::string key = decoder.next_key(now); !key.empty(); key = decoder.next_key(now))
        keys.push_back(key);
}

Keys keys_read_at_once(std::string_view bytes) {
    KeyDecoder decoder;
    decoder.take(bytes, 0.0);
    Keys keys;
    take_keys(decoder, 1.0, keys);
    require(!decoder.pending_until() && !decoder.has_key(), "nothing is held after the wait");
    return keys;
}

// Reads of 1-8 bytes, 0-24 ms apart, as a pseudo-random sequence from `seed` chooses them.
Keys keys_read_in_pieces(std::string_view bytes, std::uint16_t seed) {
    std::uint32_t state = 0x9E3779B9u ^ seed;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    KeyDecoder decoder;
    Keys keys;
    long milliseconds = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = 1 + next() % 8;
        const double now = static_cast<double>(milliseconds) / 1000.0;
        decoder.take(bytes.substr(pos, length), now);
        take_keys(decoder, now, keys);
        pos += length;
        milliseconds += next() % 25;
    }
    take_keys(decoder, static_cast<double>(milliseconds) / 1000.0 + 1.0, keys);
    require(!decoder.pending_until(), "nothing is held after the wait");
    return keys;
}

void check(FuzzInput input) {
    const std::uint16_t seed = input.word();
    const std::string_view bytes = input.rest();

    const Keys keys = keys_read_at_once(bytes);
    require(keys.size() <= bytes.size(), "no more keys than bytes");
    for (const std::string& key : keys) {
        const bool plain = key.size() == 1 && key[0] != '\0';
        const bool extended = key.size() == 2 && key[0] == '\0';
        require(plain || extended, "a key text is one character, or NUL and a scan code");
    }
    require(keys_read_in_pieces(bytes, seed) == keys, "the keys do not depend on the reads");
}

}  // namespace
}  // namespace station

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    station::check(station::FuzzInput(data, size));
    return 0;
}
