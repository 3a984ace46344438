/*
 * Finds, creates and vets the private key file the SSH host identifies itself with. The load path
 * inspects what is at the given path, creates a key only when nothing is there, then puts old and
 * new files through the same checks before libssh parses them. Failures come back as a null key
 * with the reason in *error. The fingerprint is worked out from the public half of a loaded key
 * and is empty on failure.
 */
#include "host/ssh_host_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "door/platform/file_io.h"

namespace kavro::host {

namespace fs = std::filesystem;

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool MakeKeyFile(const fs::path& path, std::string* error) {
  // Its directory is the host's alone too; one that exists stays as it is.
  std::error_code ec;
  if (!path.parent_path().empty() && !fs::exists(path.parent_path(), ec)) {
    // Directories are requested as 0777, so a mask of 077 leaves 0700 for each one made. The mask
    // belongs to the whole process, hence its return before the result is looked at.
    const mode_t old = umask(077);
    fs::create_directories(path.parent_path(), ec);
    umask(old);
    if (ec) {
      *error = "cannot make " + path.parent_path().string() + ": " + ec.message();
      return false;
    }
  }
  ssh_key made = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK) {
    *error = "cannot make an Ed25519 key";
    return false;
  }
  const SshKey key(made);
  char* text = nullptr;
  if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &text) != SSH_OK) {
    *error = "cannot write out the new key";
    return false;
  }
  const std::string pem(text);
  ssh_string_free_char(text);
  // Made whole beside it, then put in place: a host stopped half-way
  // leaves no half a key.
  const fs::path partial = path.string() + ".new";
  // A leftover from an interrupted run would make the O_EXCL open below fail.
  fs::remove(partial, ec);
  platform::FileDescriptor fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.is_open()) {
    *error = Errno("cannot write " + partial.string());
    return false;
  }
  // The checks run left to right and stop at the first failure. The data is synced before the
  // rename, so the final name never points at contents still unwritten.
  if (const int failed = platform::WriteAll(fd.get(), pem); failed != 0 || fsync(fd.get()) != 0 || fd.Close() != 0) {
    *error = Errno("cannot write " + partial.string());
    fs::remove(partial, ec);
    return false;
  }
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    *error = Errno("cannot put the key at " + path.string());
    fs::remove(partial, ec);
    return false;
  }
  return true;
}

}  // namespace

fs::path DefaultHostKeyPath() {
  constexpr const char* kName = "ssh_host_ed25519_key";
  // "/a:/b" gives "/a"; an empty value counts as unset.
  if (const char* state = std::getenv("STATE_DIRECTORY"); state != nullptr && *state != '\0') {
    // systemd may name several, separated by colons: the first is ours.
    const std::string first(state, std::strcspn(state, ":"));
    return fs::path(first) / kName;
  }
  // A relative or empty value is passed over, and HOME decides.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    return fs::path(xdg) / "kavro-host" / kName;
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && *home != '\0' ? home : "/") / ".local" / "state" / "kavro-host" / kName;
}

SshKey LoadOrCreateHostKey(const fs::path& path, bool* created, std::string* error) {
  *created = false;
  struct stat st {};
  // lstat looks at a symbolic link itself, so even a dangling one counts as present and is refused
  // below as not a regular file.
  if (lstat(path.c_str(), &st) != 0) {
    // Only a missing file leads to a new key; an error such as EACCES must not replace an identity
    // that may exist.
    if (errno != ENOENT) {
      *error = Errno("cannot read the host key " + path.string());
      return nullptr;
    }
    if (!MakeKeyFile(path, error)) return nullptr;
    *created = true;
    if (lstat(path.c_str(), &st) != 0) {
      *error = Errno("cannot read the host key " + path.string());
      return nullptr;
    }
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "the host key " + path.string() + " is not a file";
    return nullptr;
  }
  if (st.st_uid != geteuid()) {
    *error = "the host key " + path.string() + " belongs to another user";
    return nullptr;
  }
  // Any group or other bit refuses the file: 0640 & 077 leaves 040, and the message shows 640.
  if ((st.st_mode & 077) != 0) {
    *error = "the host key " + path.string() + " is open to others (mode " + std::to_string((st.st_mode >> 6) & 7) +
             std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) + "): chmod 600 it";
    return nullptr;
  }
  ssh_key loaded = nullptr;
  if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &loaded) != SSH_OK) {
    *error = "cannot read the host key " + path.string() + ": not a private key libssh can use";
    return nullptr;
  }
  return SshKey(loaded);
}

std::string Fingerprint(ssh_key key) {
  ssh_key public_key = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(key, &public_key) != SSH_OK) return {};
  const SshKey owned(public_key);
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(owned.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) return {};
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  // The text is a separate allocation, so the hash can go before the null check.
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return {};
  std::string out(text);
  ssh_string_free_char(text);
  return out;
}

}  // namespace kavro::host
