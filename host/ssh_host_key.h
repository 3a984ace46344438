#pragma once
// The SSH listener's host key: an Ed25519 key made on the first start and
// kept from then on, so that callers' clients know the host again. It lives
// in the host's state directory, $STATE_DIRECTORY (as systemd's
// StateDirectory= sets it), else $XDG_STATE_HOME/kavro-host, else
// ~/.local/state/kavro-host, as ssh_host_ed25519_key; --host-key names
// another file. The file is the host's alone: one that others may read, or
// that is not a regular file of the host's own user, is not used.

#include <libssh/libssh.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kavro::host {

struct SshKeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using SshKey = std::unique_ptr<std::remove_pointer_t<ssh_key>, SshKeyFree>;

// Where the key is when --host-key does not say.
std::filesystem::path DefaultHostKeyPath();

// The key at path, made there first (in a directory of mode 0700, the file
// 0600) when there is none; null and *error when it cannot be used.
// *created says whether it was made now.
SshKey LoadOrCreateHostKey(const std::filesystem::path& path, bool* created, std::string* error);

// "SHA256:..." as ssh-keygen -l and clients show it.
std::string Fingerprint(ssh_key key);

}  // namespace kavro::host
