// Each session thread ends ("exit:") when the client closes its end of the socket pair.
#include "support/fake_sftp_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include "connection_backend/sftp/pipe_transport.hpp"
#include "connection_backend/sftp/sftp_wire.hpp"

namespace bq::test {
namespace {

using namespace sftp;

// Parent of an absolute path, "/" at the top: "/a/b" gives "/a", while "/a" has its only slash at
// 0 and gives "/".
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Last component of a path. With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole
// string comes back.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A STATUS reply ends with two strings, the message and a language tag, which is left empty here.
Bytes status(std::uint32_t id, StatusCode code, std::string_view message = "") {
  return std::move(PacketWriter(Msg::Status).u32(id).u32(static_cast<std::uint32_t>(code)).str(message).str("")).finish();
}

// A socket may take only part of a reply, so this goes on from where the last write stopped. A
// signal is retried; any other error, or a write of nothing, gives false, and serve then ends the
// session.
bool write_all(int fd, const Bytes& b) {
  std::size_t at = 0;
  while (at < b.size()) {
    const ssize_t n = ::write(fd, b.data() + at, b.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// What one connection remembers between requests. serve keeps it on its stack and calls answer
// with the server's mutex_ held, so the members here may use the shared tree and counters but must
// not lock again. A handle stands for a path, not a node: each request through it looks the path
// up anew.
struct FakeSftpServer::Session {
  FakeSftpServer& server;
  std::map<std::string, std::pair<std::string, bool>> handles;  // handle → path, listed yet
  int next_handle = 0;
  bool unknown_sent = false;
  std::uint64_t invented = 0;  // names made up so far by the endless listings
  bool wrote = false;          // a WRITE came on this connection
  std::set<std::string> written;  // handles written through (or cut) since they were opened
  std::set<std::string> grown;    // files grown after a STAT

  // The slash in the prefix keeps a sibling such as "/endlessly" out, while "/endless" itself and
  // "/endless/a/b" are in.
  static bool invented_folder(const std::string& path) { return path == "/endless" || path.starts_with("/endless/"); }

  // A listing that never ends, or one that trickles: the next batch of made-up names.
  Bytes endless_batch(std::uint32_t id) {
    const auto opts = server.options_;
    std::vector<std::string> names;
    // The counter runs on over all listings of the connection, so its numbers never repeat there.
    // With endless_name_bytes 3 and endless_entries 2 the first batch is "0nnn", "e1", "e2".
    if (opts.endless_name_bytes > 0) names.push_back(std::to_string(invented++) + std::string(opts.endless_name_bytes, 'n'));
    for (std::size_t i = 0; i < opts.endless_entries; ++i) names.push_back("e" + std::to_string(invented++));
    // With only readdir_delay set neither line above adds a name; this one gives each delayed
    // reply its single entry.
    if (names.empty()) names.push_back("slow" + std::to_string(invented++));
    PacketWriter w(Msg::Name);
    w.u32(id).u32(static_cast<std::uint32_t>(names.size()));
    Attrs file;
    file.permissions = 0100644;
    file.size = 1;
    for (const auto& name : names) w.str(name).str("").attrs(file);
    return std::move(w).finish();
  }

  // Two folders on the first READDIR of a handle and Eof on the next, so each listing ends but the
  // tree goes down without end.
  Bytes invented_listing(std::uint32_t id, bool listed) {
    if (listed) return status(id, StatusCode::Eof);
    Attrs dir;
    dir.permissions = 040755;
    return std::move(PacketWriter(Msg::Name).u32(id).u32(2).str("a").str("").attrs(dir).str("b").str("").attrs(dir)).finish();
  }

  std::map<std::string, FakeNode>& tree() { return server.tree_; }

  // Follows a link at `path` itself (absolute targets), at most 16 of them.
  std::string follow(std::string path) {
    // The bound is what ends a loop of links: with /a -> /b and /b -> /a, sixteen steps lead back
    // to /a, and the caller gets the path of a link node instead of hanging. A path with no node
    // is returned as it is.
    for (int i = 0; i < 16; ++i) {
      const auto it = tree().find(path);
      if (it == tree().end() || it->second.kind != FakeNode::Kind::Link) return path;
      path = it->second.target;
    }
    return path;
  }

  // Follows the links of every component, as a real server's file system does.
  std::string resolve(const std::string& path, bool last_too = true) {
    std::string out;
    // Starts behind the leading slash. "/" and "." therefore leave one empty component and both
    // resolve to "/".
    std::size_t at = 1;
    while (at <= path.size()) {
      const auto next = path.find('/', at);
      // A link may lead to "/" itself; dropping it before joining gives "/x" and not "//x", which
      // would match no key of the tree.
      const std::string joined = (out == "/" ? "" : out) + "/" + path.substr(at, next - at);
      out = next == std::string::npos && !last_too ? joined : follow(joined);
      if (next == std::string::npos) break;
      at = next + 1;
    }
    return out.empty() ? "/" : out;
  }

  Attrs attrs_of(const FakeNode& n) {
    Attrs a;
    a.size = n.data.size();
    a.uid = n.uid;
    a.gid = n.uid;
    // The file type travels in the high bits of the permissions: a plain file of mode 0644 is sent
    // as 0100644. FakeNode::mode holds the low bits alone.
    const std::uint32_t type = n.kind == FakeNode::Kind::Dir ? 040000 : n.kind == FakeNode::Kind::Link ? 0120000 : 0100000;
    a.permissions = type | n.mode;
    return a;
  }

  // The size a STAT or an FSTAT gives, as the options say.
  Attrs sized(const FakeNode& n, bool by_handle) {
    Attrs a = attrs_of(n);
    if (n.kind != FakeNode::Kind::File) return a;
    // FSTAT can be honest or omit the size, nothing else; Ten and Zero reach a client through STAT
    // and LSTAT only. Listings use attrs_of directly and stay honest.
    const auto answer = by_handle ? (server.options_.fstat_size_omitted ? SizeAnswer::Omitted : SizeAnswer::Honest)
                                  : server.options_.stat_size;
    if (answer == SizeAnswer::Omitted) a.size.reset();
    if (answer == SizeAnswer::Ten) a.size = 10;
    if (answer == SizeAnswer::Zero) a.size = 0;
    return a;
  }

  // `path` is looked up as given, so STAT and LSTAT resolve it first and FSTAT passes the path its
  // handle was opened with.
  Bytes reply_attrs(std::uint32_t id, const std::string& path, bool by_handle = false) {
    if (server.options_.endless_folders && invented_folder(path)) {
      Attrs dir;
      dir.permissions = 040755;
      return std::move(PacketWriter(Msg::Attrs).u32(id).attrs(dir)).finish();
    }
    const auto it = tree().find(path);
    if (it == tree().end()) return status(id, StatusCode::NoSuchFile, "No such file");
    // The reply is built before the file grows, so it carries the old size: with grow_after_stat 5
    // a file of 100 bytes is answered as 100 and then holds 105.
    auto reply = std::move(PacketWriter(Msg::Attrs).u32(id).attrs(sized(it->second, by_handle))).finish();
    // The insert stands last in the condition because it has an effect: it marks the file as
    // grown, and does so only when all other conditions hold. The mark is kept per connection, so
    // another connection can make the same file grow again.
    if (!by_handle && server.options_.grow_after_stat > 0 && it->second.kind == FakeNode::Kind::File && grown.insert(path).second)
      it->second.data.append(server.options_.grow_after_stat, 'g');
    return reply;
  }

  // Writes `path`'s file out below the mirror folder.
  void mirror(const std::string& path) {
    const auto it = tree().find(path);
    if (server.options_.mirror_to.empty() || it == tree().end() || it->second.kind != FakeNode::Kind::File) return;
    // The leading slash has to go: joining a filesystem path with an absolute one would throw the
    // mirror folder away.
    const auto out = std::filesystem::path(server.options_.mirror_to) / path.substr(1);
    std::filesystem::create_directories(out.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before Close sends its answer.
    std::ofstream(out, std::ios::binary | std::ios::trunc) << it->second.data;
  }

  Bytes ok(std::uint32_t id) { return status(id, StatusCode::Ok); }

  void link_into_parent(const std::string& path) {
    // Looks first, so that a rename onto an existing file does not list its name twice.
    auto& names = tree()[parent_of(path)].names;
    if (std::find(names.begin(), names.end(), name_of(path)) == names.end()) names.push_back(name_of(path));
  }
  void unlink_from_parent(const std::string& path) { std::erase(tree()[parent_of(path)].names, name_of(path)); }

  Bytes handle(std::uint32_t id, std::string path) {
    // Numbers are not reused within a connection, so a closed handle stays unknown and cannot come
    // to mean a later file.
    const auto h = "h" + std::to_string(next_handle++);
    handles[h] = {std::move(path), false};
    return std::move(PacketWriter(Msg::Handle).u32(id).str(h)).finish();
  }

  // Makes the one reply to one request. Fields must be read in the order they lie in the packet,
  // and they are taken unchecked, so the request has to be complete. serve holds mutex_
  // throughout, which makes each request atomic towards other connections.
  Bytes answer(const Bytes& packet) {
    FieldReader r(packet);
    const auto type = static_cast<Msg>(*r.u8());
    const std::uint32_t id = *r.u32();
    const auto opts = server.options_;
    switch (type) {
      // Does not ask whether the path exists: a missing one is answered with its resolved name as
      // well.
      case Msg::Realpath:
        return std::move(PacketWriter(Msg::Name).u32(id).u32(1).str(resolve(*r.str())).str("").attrs({})).finish();
      case Msg::Stat: return reply_attrs(id, resolve(*r.str()));
      case Msg::Lstat: return reply_attrs(id, resolve(*r.str(), false));
      case Msg::Fstat: {
        const auto it = handles.find(*r.str());
        return it == handles.end() ? status(id, StatusCode::Failure, "bad handle") : reply_attrs(id, it->second.first, true);
      }
      case Msg::Open: {
        const std::string path = *r.str();
        const std::uint32_t flags = *r.u32();
        auto it = tree().find(path);
        if (it == tree().end()) {
          if (!(flags & open_flag::kCreate)) return status(id, StatusCode::NoSuchFile, "No such file");
          // Without this check link_into_parent would create the missing parent through
          // operator[], as a file node.
          if (tree().find(parent_of(path)) == tree().end()) return status(id, StatusCode::NoSuchFile, "No such file");
          FakeNode n;
          n.uid = opts.client_uid;
          tree()[path] = n;
          link_into_parent(path);
        } else if ((flags & open_flag::kCreate) && (flags & open_flag::kExclusive)) {
          // Tested before truncation, so a refused exclusive open leaves the existing bytes alone.
          return status(id, StatusCode::Failure, "exists");
        } else if (flags & open_flag::kTruncate) {
          it->second.data.clear();
        }
        return handle(id, path);
      }
      case Msg::Opendir: {
        // The handle keeps the resolved path, so a folder opened through a link is listed from the
        // folder's own node.
        const std::string path = resolve(*r.str());
        // The made-up folders have no nodes, so they must be let through before the tree is asked.
        if (opts.endless_folders && invented_folder(path)) return handle(id, path);
        const auto it = tree().find(path);
        if (it == tree().end() || it->second.kind != FakeNode::Kind::Dir) return status(id, StatusCode::NoSuchFile, "No such file");
        return handle(id, path);
      }
      case Msg::Readdir: {
        auto it = handles.find(*r.str());
        if (it == handles.end()) return status(id, StatusCode::Failure, "bad handle");
        if (opts.endless_folders && invented_folder(it->second.first)) {
          // exchange reads the listed mark and sets it in one step: false the first time, true
          // from then on.
          const bool listed = std::exchange(it->second.second, true);
          return invented_listing(id, listed);
        }
        // These options take over every listing outside /endless and never set the listed mark, so
        // no Eof follows. The wait for readdir_delay has already happened in serve, outside the
        // lock.
        if (opts.endless_name_bytes > 0 || opts.endless_entries > 0 || opts.readdir_delay.count() > 0) return endless_batch(id);
        if (it->second.second) return status(id, StatusCode::Eof);
        // A real listing goes out whole in one reply, and the next READDIR gets Eof. An empty
        // folder gives a reply of zero names first.
        it->second.second = true;
        const auto& dir = tree()[it->second.first];
        PacketWriter w(Msg::Name);
        w.u32(id).u32(static_cast<std::uint32_t>(dir.names.size()));
        for (const auto& name : dir.names) {
          // A listed name needs no node: add_dir takes names such as ".." that stand for nothing
          // in the tree, and these go out with empty attributes.
          const auto child = tree().find(it->second.first + "/" + name);
          w.str(name).str("").attrs(child == tree().end() ? Attrs{} : attrs_of(child->second));
        }
        return std::move(w).finish();
      }
      case Msg::Read: {
        const auto it = handles.find(*r.str());
        const std::uint64_t offset = *r.u64();
        std::uint32_t length = *r.u32();
        // Recorded before the handle is checked, and as the client asked it, before short_reads
        // halves it.
        server.largest_read_ = std::max(server.largest_read_, length);
        if (it == handles.end()) return status(id, StatusCode::Failure, "bad handle");
        const auto& data = tree()[it->second.first].data;
        // Also keeps substr below from throwing, which it does for an offset past the end.
        if (offset >= data.size()) return status(id, StatusCode::Eof);
        // A READ of 32768 is cut to 16384. A READ of 1 would be halved to 0, and an empty reply
        // would bring the client no further, hence the minimum of 1.
        if (opts.short_reads) length = std::max<std::uint32_t>(1, length / 2);
        // substr stops at the end of the data: offset 90 and length 32 in a file of 100 bytes give
        // 10 bytes.
        std::string part = data.substr(offset, length);
        if (opts.overlong_read) part += "!";
        std::uint32_t reply_id = id;
        // Once per connection. The request's own id is then never answered, so the client meets
        // both a stray reply and a READ left open.
        if (opts.unknown_id && !unknown_sent) {
          unknown_sent = true;
          reply_id = id + 100000;
        }
        return std::move(PacketWriter(Msg::Data).u32(reply_id).str(part)).finish();
      }
      case Msg::Write: {
        const auto it = handles.find(*r.str());
        const std::uint64_t offset = *r.u64();
        const auto data = *r.str();
        server.largest_write_ = std::max(server.largest_write_, static_cast<std::uint32_t>(data.size()));
        if (it == handles.end()) return status(id, StatusCode::Failure, "bad handle");
        wrote = true;
        written.insert(it->first);
        auto& file = tree()[it->second.first].data;
        // A write past the end fills the gap with zero bytes: 3 bytes at offset 10 of a 4-byte
        // file make it 13 long, with zeros at 4 to 9. After that the replace covers existing bytes
        // only and leaves the length as it is.
        if (file.size() < offset + data.size()) file.resize(offset + data.size());
        file.replace(offset, data.size(), data);
        return ok(id);
      }
      case Msg::Close: {
        const auto it = handles.find(*r.str());
        if (it != handles.end()) {
          // Only handles that changed something are mirrored. handles.erase comes last because the
          // two lines before it still use the entry; an unknown handle is answered OK too.
          if (written.contains(it->first)) mirror(it->second.first);
          written.erase(it->first);
          handles.erase(it);
        }
        return ok(id);
      }
      case Msg::Setstat:
      case Msg::Fsetstat: {
        std::string path = *r.str();
        // For FSETSTAT the first string is a handle, soon replaced by its path; the name is kept
        // for `written`.
        const std::string handle_name = path;
        if (type == Msg::Fsetstat) path = handles[path].first;
        const auto a = *r.attrs();
        const auto it = tree().find(path);
        if (it == tree().end()) return status(id, StatusCode::NoSuchFile, "No such file");
        // Clients may send the file type along with the mode: 0100600 is stored as 0600, and
        // attrs_of adds the type again from the node's kind.
        if (a.permissions) it->second.mode = *a.permissions & 07777;
        if (a.size) it->second.data.resize(static_cast<std::size_t>(*a.size), '\0');
        // Cutting or extending through a handle counts as writing, so its CLOSE mirrors the file
        // even if no WRITE came. `wrote` stays as it was: it stands for WRITE requests alone.
        if (a.size && type == Msg::Fsetstat) written.insert(handle_name);
        return ok(id);
      }
      case Msg::Mkdir: {
        const std::string path = *r.str();
        if (tree().contains(path)) return status(id, StatusCode::Failure, "exists");
        // The mode is fixed at 0755; attributes sent with the request are not read.
        tree()[path] = FakeNode{FakeNode::Kind::Dir, {}, {}, {}, 0755, opts.client_uid};
        link_into_parent(path);
        return ok(id);
      }
      case Msg::Remove: {
        const std::string path = *r.str();
        // Comes before the erase, so a refused file stays in the tree and in its folder's listing.
        if (opts.refuse_remove) return status(id, StatusCode::Failure, "Failure");
        if (!tree().erase(path)) return status(id, StatusCode::NoSuchFile, "No such file");
        unlink_from_parent(path);
        return ok(id);
      }
      // Each extension is served under the same option that makes serve announce it. With the
      // option off, its request falls through to OpUnsupported like an unknown name.
      case Msg::Extended: {
        const std::string name = *r.str();
        if (name == "limits@openssh.com" && opts.limits)
          return std::move(PacketWriter(Msg::ExtendedReply).u32(id).u64(kMaxPacket).u64(opts.max_read).u64(opts.max_write).u64(0)).finish();
        if (name == "copy-data" && opts.copy_data != CopyData::None) {
          const auto from = handles.find(*r.str());
          // Declarators of one statement are evaluated left to right, so offset and length are
          // read in packet order.
          const std::uint64_t from_offset = *r.u64(), length = *r.u64();
          const auto to = handles.find(*r.str());
          const std::uint64_t to_offset = *r.u64();
          if (from == handles.end() || to == handles.end()) return status(id, StatusCode::Failure, "bad handle");
          // Counts refused copies too, but not those with a bad handle.
          ++server.copies_;
          if (opts.copy_data == CopyData::Refused) return status(id, StatusCode::OpUnsupported, "denied");
          // The start is clamped to the source's size, so an offset past the end copies nothing
          // instead of throwing. `part` is a copy of its own, so source and target may be the same
          // file.
          std::string part = tree()[from->second.first].data.substr(std::min<std::size_t>(from_offset, tree()[from->second.first].data.size()), length);
          if (opts.copy_data == CopyData::StopsShort) part.resize(part.size() / 2);  // a full disk, answered OK
          auto& file = tree()[to->second.first].data;
          if (file.size() < to_offset + part.size()) file.resize(to_offset + part.size());
          file.replace(to_offset, part.size(), part);
          written.insert(to->first);
          return ok(id);
        }
        if (name == "posix-rename@openssh.com" && opts.posix_rename) {
          const std::string from = *r.str(), to = *r.str();
          const auto it = tree().find(from);
          if (it == tree().end()) return status(id, StatusCode::NoSuchFile, "No such file");
          // The node is moved out before its entry is erased, and stored last. It thereby replaces
          // a file already at `to`, and renaming a path to itself puts it back.
          FakeNode n = std::move(it->second);
          tree().erase(it);
          unlink_from_parent(from);
          tree()[to] = std::move(n);
          link_into_parent(to);
          return ok(id);
        }
        if (name == "fsync@openssh.com" && opts.fsync) {
          const auto it = handles.find(*r.str());
          if (it == handles.end()) return status(id, StatusCode::Failure, "bad handle");
          // The length at this moment shows a test whether the sync came after the last write or
          // before it.
          server.syncs_.push_back({tree()[it->second.first].data.size(), wrote});
          return ok(id);
        }
        return status(id, StatusCode::OpUnsupported, "unsupported");
      }
      default: return status(id, StatusCode::OpUnsupported, "unsupported");
    }
  }
};

// The root exists from the start, so top-level entries have a folder to be listed in.
FakeSftpServer::FakeSftpServer(FakeServerOptions options) : options_(options) { tree_["/"] = FakeNode{FakeNode::Kind::Dir}; }

FakeSftpServer::~FakeSftpServer() {
  {
    std::lock_guard lock(mutex_);
    // Wakes a session blocked in read or poll. Without it the join below would wait for as long as
    // a client kept its end open.
    for (const auto& fd : session_fds_) ::shutdown(fd.get(), SHUT_RDWR);  // ends sessions whose clients live on
  }
  // Must be outside the lock: a session may need mutex_ to finish its request, and joining it with
  // the mutex held would deadlock.
  sessions_.clear();  // joins; the descriptors close after, so no number is reused under a session
}

// Add parents before children: adding a folder again replaces its node and with it the names
// listed so far. `names` may hold entries that have no node.
void FakeSftpServer::add_dir(const std::string& path, std::vector<std::string> names) {
  tree_[path] = FakeNode{FakeNode::Kind::Dir, {}, {}, std::move(names), 0755};
  if (path != "/") {
    auto& siblings = tree_[parent_of(path)].names;
    if (std::find(siblings.begin(), siblings.end(), name_of(path)) == siblings.end()) siblings.push_back(name_of(path));
  }
}

void FakeSftpServer::add_file(const std::string& path, std::string data, std::uint32_t mode) {
  tree_[path] = FakeNode{FakeNode::Kind::File, std::move(data), {}, {}, mode};
  auto& siblings = tree_[parent_of(path)].names;
  if (std::find(siblings.begin(), siblings.end(), name_of(path)) == siblings.end()) siblings.push_back(name_of(path));
}

void FakeSftpServer::add_link(const std::string& path, const std::string& target) {
  tree_[path] = FakeNode{FakeNode::Kind::Link, {}, target};
  auto& siblings = tree_[parent_of(path)].names;
  if (std::find(siblings.begin(), siblings.end(), name_of(path)) == siblings.end()) siblings.push_back(name_of(path));
}

// Makes a socket pair, gives one end to a new session thread and the other to a client. The
// server's end belongs to session_fds_ until the destructor; the thread gets just its number, as
// both input and output.
std::expected<std::shared_ptr<SftpClient>, std::string> FakeSftpServer::connect(ClientOptions options) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::unexpected(std::string("socketpair"));
  // Owned at once, so that an early return below closes the client's end and the session ends by
  // itself.
  platform::UniqueFd mine(fds[0]);
  {
    std::lock_guard lock(mutex_);
    session_fds_.emplace_back(fds[1]);
  }
  sessions_.emplace_back([this, fd = fds[1]] { serve(fd, fd); });
  // The transport takes a writer and a reader, each owned separately, so the one socket is
  // duplicated. The server reads end of file only when both are closed.
  platform::UniqueFd writer(::fcntl(mine.get(), F_DUPFD_CLOEXEC, 0));
  auto transport = PipeTransport::over(std::move(writer), std::move(mine));
  if (!transport) return std::unexpected(transport.error());
  auto client = SftpClient::start(std::move(*transport), options);
  if (!client) return std::unexpected(client.error().text());
  return *client;
}

std::uint32_t FakeSftpServer::largest_write() const {
  std::lock_guard lock(mutex_);
  return largest_write_;
}

// Returns a copy, so a test can go through it while sessions still add to the original.
std::vector<FakeSync> FakeSftpServer::syncs() const {
  std::lock_guard lock(mutex_);
  return syncs_;
}

std::uint32_t FakeSftpServer::largest_read() const {
  std::lock_guard lock(mutex_);
  return largest_read_;
}

// The loop of one session: read what has come, answer each packet in it, then send the replies as
// one batch. Being noexcept, it turns an exception from answer into std::terminate.
void FakeSftpServer::serve(int in, int fd) noexcept {
  Session session{*this, {}, 0, false};
  // Lives outside the loop because a packet can be split over two reads.
  PacketFramer framer;
  bool have_init = false;
  std::vector<std::byte> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // exit: the client went away
    auto packets = framer.feed(std::span(buffer).first(static_cast<std::size_t>(n)));
    if (!packets) return;  // exit: the client broke the framing
    std::vector<Bytes> replies;
    for (const auto& p : *packets) {
      // Skips before have_init is set, so every packet ends here and the client waits for its
      // version in vain.
      if (options_.no_version) continue;
      // The first packet is taken for INIT whatever its type.
      if (!have_init) {
        have_init = true;
        PacketWriter v(Msg::Version);
        v.u32(3);
        if (options_.limits) v.str("limits@openssh.com").str("1");
        if (options_.posix_rename) v.str("posix-rename@openssh.com").str("1");
        if (options_.fsync) v.str("fsync@openssh.com").str("1");
        if (options_.copy_data != CopyData::None) v.str("copy-data").str("1");
        replies.push_back(std::move(v).finish());
        continue;
      }
      const bool readdir = !p.empty() && static_cast<Msg>(p[0]) == Msg::Readdir;
      if (readdir) ++readdirs_;
      if (options_.silent) continue;
      if (options_.silent_reads && !p.empty() && static_cast<Msg>(p[0]) == Msg::Read) continue;
      // A trickling listing: each READDIR waits (without the lock) before its one name.
      if (readdir && options_.readdir_delay.count() > 0) std::this_thread::sleep_for(options_.readdir_delay);
      // Taken per packet and released before the replies are delayed or written, so a slow client
      // does not hold up other sessions or the test's own getters.
      std::lock_guard lock(mutex_);
      replies.push_back(session.answer(p));
    }
    // Only requests that arrived in the same read change places; a batch of one stays as it is.
    if (options_.reverse) std::reverse(replies.begin(), replies.end());
    // One wait for the whole batch: 16 requests read together with a delay of 50 ms cost 50 ms,
    // not 800. The version reply waits too.
    if (options_.reply_delay.count() > 0 && have_init && !replies.empty()) std::this_thread::sleep_for(options_.reply_delay);
    for (const auto& r : replies)
      if (!write_all(fd, r)) return;  // exit: the client went away
    if (options_.stop_reading) {
      // No events are asked for, since poll reports a hangup or an error regardless. The thread
      // sleeps here while the client's unread bytes pile up in the socket.
      pollfd hangup{fd, 0, 0};
      while (::poll(&hangup, 1, -1) < 0 && errno == EINTR) {
      }
      return;  // exit: the server is going away (its destructor shut the socket down)
    }
  }
}

}  // namespace bq::test
