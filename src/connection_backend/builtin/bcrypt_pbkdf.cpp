/*
 * Turns a pass phrase, a salt and a round count into as many key bytes as the caller's buffer
 * holds. SHA-512 digests of the pass phrase and of the salt key a Blowfish state, which encrypts a
 * fixed text into a 32-byte block. The blocks of all rounds are XORed together, and the bytes of
 * successive results are interleaved in the output. Blowfish's starting tables are computed from
 * pi on first use, then copied into each new state.
 */
#include "connection_backend/builtin/bcrypt_pbkdf.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace bq::connection_backend {

namespace {

constexpr std::size_t kStateWords = 18 + 4 * 256;
constexpr std::size_t kHashBytes = 32;

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
Bn bn() { return Bn(BN_new(), BN_free); }

// atan(1/x) scaled by 2^bits, by its series; each term's truncation costs at most one unit.
Bn scaled_atan_inverse(unsigned x, int bits) {
  auto sum = bn(), term = bn(), part = bn();
  BN_one(term.get());
  BN_lshift(term.get(), term.get(), bits);
  BN_div_word(term.get(), x);
  const BN_ULONG x2 = static_cast<BN_ULONG>(x) * x;
  // `term` holds 2^bits / x^(2k+1), so for x = 5 the scaled terms are 1/5, -1/375, 1/15625 and so
  // on. The loop ends when the integer division leaves zero, after about 7,200 terms at this
  // precision.
  for (BN_ULONG k = 0; !BN_is_zero(term.get()); ++k) {
    BN_copy(part.get(), term.get());
    BN_div_word(part.get(), 2 * k + 1);
    if (k % 2 == 0) BN_add(sum.get(), sum.get(), part.get());
    else BN_sub(sum.get(), sum.get(), part.get());
    BN_div_word(term.get(), x2);
  }
  return sum;
}

// The fraction of pi in 32-bit words, from Machin's formula: pi = 16 atan(1/5) - 4 atan(1/239).
std::array<std::uint32_t, kStateWords> pi_fraction_words() {
  // The truncation errors of thousands of terms, multiplied by 16, stay far below 2^64, so
  // shifting these extra bits out removes them from the words kept.
  constexpr int kGuard = 64;
  constexpr int kBits = static_cast<int>(kStateWords * 32);
  auto pi = scaled_atan_inverse(5, kBits + kGuard);
  BN_mul_word(pi.get(), 16);
  auto b = scaled_atan_inverse(239, kBits + kGuard);
  BN_mul_word(b.get(), 4);
  BN_sub(pi.get(), pi.get(), b.get());
  BN_rshift(pi.get(), pi.get(), kGuard);
  BN_mask_bits(pi.get(), kBits);  // drop the integer part, 3
  std::vector<unsigned char> bytes(kStateWords * 4);
  // Padded to the full length: leading zero bits of the fraction must stay, or every word would
  // shift.
  BN_bn2binpad(pi.get(), bytes.data(), static_cast<int>(bytes.size()));
  std::array<std::uint32_t, kStateWords> words{};
  for (std::size_t i = 0; i < kStateWords; ++i) {
    words[i] = (std::uint32_t{bytes[4 * i]} << 24) | (std::uint32_t{bytes[4 * i + 1]} << 16) |
               (std::uint32_t{bytes[4 * i + 2]} << 8) | bytes[4 * i + 3];
  }
  return words;
}

// Computed once, by the first caller; the language makes other threads wait for that
// initialisation.
const std::array<std::uint32_t, kStateWords>& initial_state() {
  static const auto words = pi_fraction_words();
  return words;
}

struct Blowfish {
  std::array<std::uint32_t, 18> p{};
  std::array<std::array<std::uint32_t, 256>, 4> s{};

  Blowfish() {
    const auto& w = initial_state();
    std::copy_n(w.begin(), 18, p.begin());
    for (std::size_t i = 0; i < 4; ++i) std::copy_n(w.begin() + 18 + 256 * i, 256, s[i].begin());
  }
  // The tables are derived from the pass phrase. OPENSSL_cleanse is used because a plain memset
  // before the end of life may be optimised away.
  ~Blowfish() {
    OPENSSL_cleanse(p.data(), sizeof p);
    OPENSSL_cleanse(s.data(), sizeof s);
  }

  std::uint32_t f(std::uint32_t x) const {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
  }
  void encipher(std::uint32_t& l, std::uint32_t& r) const {
    for (std::size_t i = 0; i < 16; ++i) {
      l ^= p[i];
      r ^= f(l);
      std::swap(l, r);
    }
    // Undoes the swap of the sixteenth round, so the last two subkeys meet the right halves.
    std::swap(l, r);
    r ^= p[16];
    l ^= p[17];
  }

  // Reads the next big-endian word of `data`, cycling through it.
  static std::uint32_t stream_word(std::span<const std::uint8_t> data, std::size_t& at) {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
      // `data` must not be empty. A 64-byte key gives 16 words, so p[16] and p[17] take its first
      // two words again.
      if (at >= data.size()) at = 0;
      w = (w << 8) | data[at++];
    }
    return w;
  }

  // The key schedule, with the salt mixed in when there is one.
  void expand(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> key) {
    std::size_t at = 0;
    for (auto& word : p) word ^= stream_word(key, at);
    at = 0;
    // l and r run on from p through all four boxes, each pair encrypted with the entries already
    // replaced. The salt position also carries on from p into the boxes.
    std::uint32_t l = 0, r = 0;
    auto next = [&](std::uint32_t& a, std::uint32_t& b) {
      if (!salt.empty()) {
        l ^= stream_word(salt, at);
        r ^= stream_word(salt, at);
      }
      encipher(l, r);
      a = l;
      b = r;
    };
    for (std::size_t i = 0; i < 18; i += 2) next(p[i], p[i + 1]);
    for (auto& box : s) {
      for (std::size_t k = 0; k < 256; k += 2) next(box[k], box[k + 1]);
    }
  }
};

void bcrypt_hash(std::span<const std::uint8_t, 64> sha2pass, std::span<const std::uint8_t, 64> sha2salt,
                 std::span<std::uint8_t, kHashBytes> out) {
  static constexpr std::string_view kText = "OxychromaticBlowfishSwatDynamite";
  Blowfish state;
  state.expand(sha2salt, sha2pass);
  // The order matters: the salted schedule first, then salt and pass phrase in turn, each as an
  // unsalted key.
  for (int i = 0; i < 64; ++i) {
    state.expand({}, sha2salt);
    state.expand({}, sha2pass);
  }
  std::array<std::uint32_t, 8> data{};
  std::size_t at = 0;
  const auto text = std::span(reinterpret_cast<const std::uint8_t*>(kText.data()), kText.size());
  for (auto& w : data) w = Blowfish::stream_word(text, at);
  for (int i = 0; i < 64; ++i) {
    for (std::size_t b = 0; b < data.size(); b += 2) state.encipher(data[b], data[b + 1]);
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Words are read big-endian but written low byte first: 0x01020304 becomes 04 03 02 01.
    for (std::size_t k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(data[i] >> (8 * k));
  }
  OPENSSL_cleanse(data.data(), sizeof data);
}

}  // namespace

void bcrypt_pbkdf(std::string_view pass, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                  std::span<std::uint8_t> out) {
  std::array<std::uint8_t, 64> sha2pass{}, sha2salt{};
  std::array<std::uint8_t, kHashBytes> tmp{}, acc{};
  SHA512(reinterpret_cast<const unsigned char*>(pass.data()), pass.size(), sha2pass.data());
  // `out` must not be empty, as stride is a divisor. For 48 bytes stride is 2 and amount 24: the
  // first block fills bytes 0, 2, 4 and so on, the second 1, 3, 5.
  const std::size_t stride = (out.size() + kHashBytes - 1) / kHashBytes;
  const std::size_t amount = (out.size() + stride - 1) / stride;
  std::vector<std::uint8_t> count_salt(salt.begin(), salt.end());
  count_salt.resize(salt.size() + 4);
  std::size_t left = out.size();
  for (std::uint32_t count = 1; left > 0; ++count) {
    // The block number, from 1, follows the salt in big-endian order, so each block starts from a
    // different digest.
    for (int k = 0; k < 4; ++k) count_salt[salt.size() + k] = static_cast<std::uint8_t>(count >> (24 - 8 * k));
    SHA512(count_salt.data(), count_salt.size(), sha2salt.data());
    bcrypt_hash(sha2pass, sha2salt, tmp);
    acc = tmp;
    for (std::uint32_t i = 1; i < rounds; ++i) {
      SHA512(tmp.data(), tmp.size(), sha2salt.data());
      bcrypt_hash(sha2pass, sha2salt, tmp);
      for (std::size_t k = 0; k < acc.size(); ++k) acc[k] ^= tmp[k];
    }
    std::size_t i = 0;
    for (; i < std::min(amount, left); ++i) {
      const std::size_t dest = i * stride + (count - 1);
      // With 70 bytes (stride 3, amount 24) the second block's last place would be 70, so it gives
      // 23 bytes; `left` therefore drops by what was written.
      if (dest >= out.size()) break;
      out[dest] = acc[i];
    }
    left -= i;
  }
  OPENSSL_cleanse(sha2pass.data(), sha2pass.size());
  OPENSSL_cleanse(sha2salt.data(), sha2salt.size());
  OPENSSL_cleanse(tmp.data(), tmp.size());
  OPENSSL_cleanse(acc.data(), acc.size());
}

}  // namespace bq::connection_backend
