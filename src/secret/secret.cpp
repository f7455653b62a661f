#include "secret/secret.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "base/atomicfile.h"
#include "base/fd.h"

namespace secret {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
using Key = std::array<unsigned char, kKeySize>;

// Keeps threads of this process from creating the key at the same time; between processes the
// link() in loadKey() settles it.
std::mutex keyMutex;

base::Error readKey(const std::string& path, Key& key) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return base::pathError("open", path, errno);
  ssize_t n = ::read(fd.get(), key.data(), key.size());
  if (n < 0) return base::pathError("read", path, errno);
  // A file too short for a whole key is refused, never padded.
  if (static_cast<size_t>(n) != key.size()) {
    return base::Error("secret: machine key file " + path + " is damaged");
  }
  return {};
}

// Loads the machine key, creating it (and its folder) on first use. The key
// is readable by its owner and group only, so the operator and the service
// account share it through the group.
base::Error loadKey(Key& key, bool create) {
  std::lock_guard lock(keyMutex);
  std::string path = keyFilePath();
  // Unprotect() passes `create` as false: a new key could not decrypt an existing value, so a
  // missing file is reported as an open error instead.
  if (::access(path.c_str(), F_OK) == 0 || !create) return readKey(path, key);

  if (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
    std::string dir = path.substr(0, slash);
    if (::mkdir(dir.c_str(), 0750) != 0 && errno != EEXIST) {
      return base::pathError("mkdir", dir, errno);
    }
  }
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return base::Error("secret: secure random source failed");
  }
  base::AtomicFile f;
  // The key is written under a temporary name and gets its real one only through link(), which,
  // unlike rename, fails when the target exists.
  if (auto e = f.open(path, 0640)) return e;
  ::fchmod(f.fd(), 0640);
  if (auto e = f.write(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()))) {
    return e;
  }
  // Another process may have made the key meanwhile; never replace it.
  if (::link(f.tempPath().c_str(), path.c_str()) != 0) {
    // Saved first, because discard() may change errno.
    int err = errno;
    f.discard();
    // The other process won: its key replaces the random one in `key`, so that both encrypt with
    // the same key.
    if (err == EEXIST) return readKey(path, key);
    return base::pathError("create", path, err);
  }
  ::fsync(f.fd());
  // The key file outlives this, since link() gave it a name of its own.
  f.discard();
  return {};
}

std::string base64Encode(const std::vector<unsigned char>& data) {
  // Four characters for each started group of three bytes: 31 bytes make 11 groups and 44
  // characters. EVP_EncodeBlock also writes a closing NUL, which falls on the string's own
  // terminator and is not counted in `n`.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                          static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

base::Result<std::vector<unsigned char>> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return base::fail("secret: protected value is malformed");
  std::vector<unsigned char> out(3 * text.size() / 4);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return base::fail("secret: protected value is malformed");
  // EVP_DecodeBlock counts padding as zero bytes. The 44 characters for 31 bytes decode to 33 with
  // two "=" at the end, so two bytes are cut; left in, they would shift the tag, which is found
  // from the end.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

std::string keyFilePath() {
  const char* env = std::getenv("VEMOSERVER_KEYFILE");
  if (env && *env) return env;
  return "/etc/vemoserver/machine.key";
}

base::Result<std::string> protect(std::string_view clear) {
  if (clear.empty()) return std::string();
  Key key;
  if (auto e = loadKey(key, true)) return base::fail(e);

  std::vector<unsigned char> blob(kNonceSize + clear.size() + kTagSize);
  if (RAND_bytes(blob.data(), kNonceSize) != 1) {
    return base::fail("secret: secure random source failed");
  }
  CipherCtx c;
  int len = 0;
  bool ok = c.ctx &&
            EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) == 1 &&
            EVP_EncryptUpdate(c.ctx, blob.data() + kNonceSize, &len,
                              reinterpret_cast<const unsigned char*>(clear.data()),
                              static_cast<int>(clear.size())) == 1 &&
            EVP_EncryptFinal_ex(c.ctx, blob.data() + kNonceSize + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                                blob.data() + kNonceSize + clear.size()) == 1;
  if (!ok) return base::fail("secret: encryption failed");
  return std::string(kMarker) + base64Encode(blob);
}

base::Result<std::string> unprotect(std::string_view stored) {
  if (stored.substr(0, kMarker.size()) != kMarker) return std::string(stored);
  auto blob = base64Decode(stored.substr(kMarker.size()));
  if (!blob) return base::fail(blob.error());
  if (blob->size() < kNonceSize + kTagSize)
    return base::fail("secret: protected value is malformed");
  Key key;
  if (auto e = loadKey(key, false)) return base::fail(e);

  size_t textSize = blob->size() - kNonceSize - kTagSize;
  std::string clear(textSize, '\0');
  unsigned char* data = blob->data();
  CipherCtx c;
  int len = 0;
  bool ok =
      c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), data) == 1 &&
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(clear.data()), &len,
                        data + kNonceSize, static_cast<int>(textSize)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, data + kNonceSize + textSize) ==
          1 &&
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(clear.data()) + len, &len) == 1;
  if (!ok) {
    return base::fail(
        "secret: cannot decrypt a protected value (was the file made on another machine?)");
  }
  return clear;
}

}  // namespace secret
