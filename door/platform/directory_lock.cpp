#include "door/platform/directory_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

#include "door/platform/file_error.h"
#include "door/platform/lock_lease.h"
#include "door/platform/signals.h"

namespace kavro::platform {
namespace {

// The lock, whole file, exclusive.
struct flock WholeFileWriteLock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

// Tries (or, blocking, waits for) the lock with the open-file-description
// command or, where the kernel refuses those (EINVAL), the classic one:
// 0, EAGAIN when another holder has it (trying only), or errno.
int LockCall(int fd, bool blocking, bool& classic, const std::string& path) {
  for (;;) {
    if (const int refused = FileHookSays(FileOp::kLock, path); refused != 0) {
      errno = refused;
    } else {
      struct flock lock = WholeFileWriteLock();
      const int command = classic ? (blocking ? F_SETLKW : F_SETLK) : (blocking ? F_OFD_SETLKW : F_OFD_SETLK);
      if (::fcntl(fd, command, &lock) == 0) return 0;
    }
    const int error = errno;
    if (error == EINVAL && !classic) {
      classic = true;
      continue;
    }
    if (error == EACCES) return EAGAIN;  // POSIX lets a held lock answer either way
    return error;
  }
}

// Wakes the waiting thread out of its blocking lock call (EINTR): installed
// once, without SA_RESTART, and unblocked in that thread alone.
int WakeSignal() { return SIGRTMIN; }

void InstallWakeHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(WakeSignal(), &action, nullptr);
    return true;
  }();
  (void)installed;
}

// The blocking wait, in a thread of its own so that the door's own wait
// (its limits, a hang-up, signals) goes on meanwhile: an OFD lock belongs to
// the open file description, not to the thread that took it, so the lock is
// the door's when the thread has it. The thread says so by a byte on a pipe.
class LockWaiter {
 public:
  LockWaiter(int fd, bool classic, const std::string& path) : fd_(fd), classic_(classic), path_(path) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw FileError("Cannot lock", path, errno);
    ready_ = FileDescriptor(ends[0]);
    done_ = FileDescriptor(ends[1]);
    InstallWakeHandler();
    // Every signal stays with the main thread; the waiter takes only its wake.
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &kept);
    thread_ = std::thread([this] { Run(); });
    ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  }
  // Given up (the wait threw): the thread is woken until it has finished; a
  // lock it took meanwhile goes with the descriptor.
  ~LockWaiter() {
    if (!thread_.joinable()) return;
    cancelled_ = true;
    while (!Finished()) {
      ::pthread_kill(thread_.native_handle(), WakeSignal());
      pollfd p{ready_.get(), POLLIN, 0};
      ::poll(&p, 1, 1);
    }
    thread_.join();
  }
  LockWaiter(const LockWaiter&) = delete;
  LockWaiter& operator=(const LockWaiter&) = delete;

  int ready_fd() const { return ready_.get(); }
  bool Finished() const { return finished_.load(); }
  // After Finished: 0 (the lock is held) or errno.
  int Join() {
    thread_.join();
    return result_;
  }

 private:
  void Run() {
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, WakeSignal());
    ::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    int error = 0;
    do {
      error = LockCall(fd_, true, classic_, path_);
    } while (error == EINTR && !cancelled_);
    result_ = error;
    finished_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(done_.get(), &byte, 1);
  }

  int fd_;
  bool classic_;
  std::string path_;
  FileDescriptor ready_;
  FileDescriptor done_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
  int result_ = 0;
  std::thread thread_;
};

// Opens the lock file read-write (a write lock needs it, NFS's most of all),
// making it when missing. Closed when nothing can be locked there.
FileDescriptor OpenLockFile(const std::string& path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    int error = 0;
    if ((error = FileHookSays(FileOp::kOpen, path)) == 0) {
      FileDescriptor file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      error = errno;
      if (file.is_open()) {
        struct stat info {};
        if (::fstat(file.get(), &info) != 0) throw FileError("Cannot open", path, errno);
        if (!S_ISREG(info.st_mode)) throw FileError("Cannot open", path, kNotRegularFile);
        return file;
      }
    }
    if (error == EINTR) continue;
    if (error == ELOOP) throw FileError("Cannot open", path, kNotRegularFile);
    if (error == EROFS) return FileDescriptor();  // nothing here can change
    if (error != ENOENT) throw FileError("Cannot open", path, error);
    FileDescriptor made(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (made.is_open()) return made;
    error = errno;
    if (error == EEXIST || error == EINTR) continue;  // another node made it first
    // No directory, or one this user cannot write: nothing to share.
    if (error == ENOENT || error == EACCES || error == EPERM || error == EROFS) return FileDescriptor();
    throw FileError("Cannot open", path, error);
  }
  throw FileError("Cannot open", path, EEXIST);
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& directory, const std::string& lock_name, const Wait& wait)
    : path_(directory + "/" + lock_name) {
  FileDescriptor file = OpenLockFile(path_);
  if (!file.is_open()) return;
  bool classic = false;
  int error = LockCall(file.get(), false, classic, path_);
  if (error == EAGAIN) {
    // Held elsewhere: wait for it, however long, without polling.
    LockWaiter waiter(file.get(), classic, path_);
    while (!waiter.Finished()) {
      ExitIfTerminationRequested();
      if (wait) {
        wait(waiter.ready_fd());
      } else {
        std::array<pollfd, 2> set{{{waiter.ready_fd(), POLLIN, 0}, {TerminationFd(), POLLIN, 0}}};
        ::poll(set.data(), TerminationFd() >= 0 ? 2 : 1, -1);
      }
    }
    error = waiter.Join();
  }
  if (error != 0) throw FileError("Cannot lock", path_, error);
  file_ = std::move(file);
  LeaseBegins();
  FileHookSays(FileOp::kLocked, path_);
}

DirectoryLock::~DirectoryLock() {
  if (!file_.is_open()) return;
  FileHookSays(FileOp::kUnlock, path_);
  LeaseEnds();
}

}  // namespace kavro::platform
