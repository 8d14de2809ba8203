/*
 * Provides file services to the program: a mutex-guarded singleton keeps the writable directory
 * and an ordered list of resource search paths. It also gives whole-file reads, parsing of XML
 * property lists into Value trees with tinyxml2, and atomic writes. A save first removes leftover
 * temporaries of its target, then creates a locked mkstemp temporary beside it, fills it,
 * optionally fsyncs it, closes it and renames it over the target, and optionally syncs the folder.
 * Those system calls go through an AtomicWriteCalls object that tests can swap.
 */
#include "platform/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/log.h"

#ifndef QV_RESOURCE_DIR
#define QV_RESOURCE_DIR "resources/"
#endif

namespace qv {

namespace {

// Appends '/' only to a non-empty path not already ending in one, so "" stays "" and "a/" stays
// "a/".
std::string withSlash(std::string p) {
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

// stat follows symbolic links, so a link to a regular file counts as one.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Reads in 64 KiB chunks until a short read, after which ferror tells end of file from a read
// error. A 70000-byte file takes two reads, 65536 then 4464 bytes. An empty path, an unopenable
// file or a read error all return false with out cleared.
bool readWholeFile(const std::string& path, std::vector<unsigned char>& out) {
    out.clear();
    if (path.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char buf[65536];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        out.insert(out.end(), buf, buf + n);
        if (n < sizeof buf) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok) out.clear();
    return ok;
}

namespace {

// ---- property lists ----

Value plistValue(const tinyxml2::XMLElement* e);

// Walks the children as key/value pairs. A <key> element is paired with the next sibling element,
// and k then jumps to that value so it is not read as a key. Other elements where a key is
// expected are skipped, and a trailing key with no value ends the walk. A key with no text becomes
// "", and a repeated key keeps its last value.
ValueMap plistDict(const tinyxml2::XMLElement* dict) {
    ValueMap map;
    for (const tinyxml2::XMLElement* k = dict->FirstChildElement(); k; k = k->NextSiblingElement()) {
        if (std::strcmp(k->Name(), "key") != 0) continue;
        const tinyxml2::XMLElement* v = k->NextSiblingElement();
        if (!v) break;
        const char* key = k->GetText();
        map[key ? key : ""] = plistValue(v);
        k = v;
    }
    return map;
}

ValueVector plistArray(const tinyxml2::XMLElement* array) {
    ValueVector vec;
    for (const tinyxml2::XMLElement* v = array->FirstChildElement(); v; v = v->NextSiblingElement()) {
        vec.push_back(plistValue(v));
    }
    return vec;
}

// Elements are dispatched by name, and any other name gives a default Value. Missing text gives
// "", 0 or 0.0.
Value plistValue(const tinyxml2::XMLElement* e) {
    const char* name = e->Name();
    const char* text = e->GetText();
    if (std::strcmp(name, "dict") == 0) return Value(plistDict(e));
    if (std::strcmp(name, "array") == 0) return Value(plistArray(e));
    if (std::strcmp(name, "string") == 0) return Value(text ? text : "");
    if (std::strcmp(name, "integer") == 0) {
        const long long v = text ? std::strtoll(text, nullptr, 10) : 0;
        // Out-of-range integers saturate instead of wrapping: "3000000000" parses as a long long
        // and becomes 2147483647.
        return Value(static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    }
    if (std::strcmp(name, "real") == 0) return Value(text ? std::strtod(text, nullptr) : 0.0);
    if (std::strcmp(name, "true") == 0) return Value(true);
    if (std::strcmp(name, "false") == 0) return Value(false);
    return Value();
}

// The root value of a plist file, or none when it cannot be read.
Value plistRoot(const std::string& fullPath) {
    if (fullPath.empty()) return Value();
    std::vector<unsigned char> bytes;
    if (!readWholeFile(fullPath, bytes)) return Value();
    tinyxml2::XMLDocument doc;
    if (doc.Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != tinyxml2::XML_SUCCESS) {
        qvLog("malformed property list %s: %s", fullPath.c_str(), doc.ErrorStr());
        return Value();
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    // Accepts both a <plist> wrapper, whose first child element is the value, and a document whose
    // root element is the value itself.
    if (root && std::strcmp(root->Name(), "plist") == 0) root = root->FirstChildElement();
    if (!root) return Value();
    return plistValue(root);
}

}  // namespace

// Only absolute values are used. XDG_DATA_HOME=/d gives "/d/quorvel/", while a relative or empty
// one falls through to HOME.
std::string userDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return withSlash(xdg) + "quorvel/";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return withSlash(home) + ".local/share/quorvel/";
    // No usable home: fall back to the working directory rather than the file system root.
    return "./.quorvel/";
}

int AtomicWriteCalls::createTemporary(std::string& pathTemplate) { return ::mkstemp(pathTemplate.data()); }
long AtomicWriteCalls::write(int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); }
int AtomicWriteCalls::syncFile(int fd) { return ::fsync(fd); }
int AtomicWriteCalls::close(int fd) { return ::close(fd); }
int AtomicWriteCalls::rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }
int AtomicWriteCalls::unlink(const std::string& path) { return ::unlink(path.c_str()); }

// The errno from fsync is kept across close, so a caller that logs strerror(errno) reports the
// sync failure rather than anything close set.
int AtomicWriteCalls::syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int synced = ::fsync(fd);
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    return synced;
}

namespace {

// Null means no replacement. The pointer is loaded and stored atomically, so setAtomicWriteCalls
// and a save on different threads each see a whole pointer.
std::atomic<AtomicWriteCalls*>& replacedAtomicWriteCalls() {
    static std::atomic<AtomicWriteCalls*> calls{nullptr};
    return calls;
}

// The replacement is loaded afresh on every call, so each save uses whatever setAtomicWriteCalls
// last stored.
AtomicWriteCalls& atomicWriteCalls() {
    static AtomicWriteCalls system;
    AtomicWriteCalls* replaced = replacedAtomicWriteCalls().load();
    return replaced ? *replaced : system;
}

// The folder whose entry a rename to path changes.
std::string folderOf(const std::string& path) {
    // Examples: "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void setAtomicWriteCalls(AtomicWriteCalls* calls) { replacedAtomicWriteCalls().store(calls); }

namespace {

// When this program started (taken before main runs). Every save of this program made its
// temporary files after it.
const auto g_programStart = std::chrono::system_clock::now();

// Whether name is target's base name + ".tmp" + the six letters or digits mkstemp chooses.
bool isTemporaryNameOf(const std::string& name, const std::string& base) {
    // For base "s.json" the stem is "s.json.tmp", so "s.json.tmpAb12Cd" (16 characters) matches.
    // "s.json.tmp" and "s.json.tmpAb12C!" do not.
    const std::string stem = base + ".tmp";
    if (name.size() != stem.size() + 6 || name.compare(0, stem.size(), stem) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

void lockTemporary(int fd) {
    // The lock is non-blocking and its result is ignored. It lasts while fd stays open, and it is
    // what makes removeLeftoverTemporaries skip a file still being written.
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
}

int removeLeftoverTemporaries(const std::string& targetPath) {
    const std::size_t slash = targetPath.find_last_of('/');
    // Only the base name is compared, and the folder comes from folderOf. So "data/s.json" makes
    // the scan look in "data" for "s.json.tmp" plus six characters.
    const std::string base = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    if (base.empty()) return 0;
    DIR* dir = ::opendir(folderOf(targetPath).c_str());
    if (!dir) return 0;
    // File times come from a coarse clock and may lag behind the real time by a few
    // milliseconds; a file from just before the start waits for the next run.
    const auto before = g_programStart - std::chrono::milliseconds(100);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isTemporaryNameOf(name, base)) continue;
        struct stat st {};
        // Only plain files of this user: never a link, a folder or somebody else's file.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            continue;
        }
        const auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // Files modified at or after 100 ms before this program started are kept, which includes
        // this program's own temporaries and those of instances started later.
        if (modified >= before) continue;
        // O_NOFOLLOW refuses a name that has become a symbolic link since fstatat, and O_NONBLOCK
        // keeps the open from waiting. The opened file's inode and device must then match what
        // fstatat saw. An exclusive non-blocking flock must also succeed, which it cannot while a
        // save holds lockTemporary. Only then is the name unlinked.
        const int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        // A save that still writes it holds its lock (another instance of the program that
        // started earlier): that file is left alone.
        if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) {
            qvLog("removed %s/%s, left behind by a save that did not finish", folderOf(targetPath).c_str(), name.c_str());
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    // The count covers only successful unlinks. An unreadable folder or an empty base name gives
    // 0.
    return removed;
}

bool writeFileAtomically(const std::string& path, const void* bytes, std::size_t size, bool durable) {
    // A path ending in '/' has no base name to build a temporary from.
    if (path.empty() || path.back() == '/') return false;
    AtomicWriteCalls& sys = atomicWriteCalls();
    // Cleanup runs before this save creates its own temporary, so the new file is never a
    // candidate; its modification time would exclude it anyway.
    removeLeftoverTemporaries(path);
    std::string tmpl = path + ".tmpXXXXXX";
    // mkstemp replaces the XXXXXX in tmpl in place, so afterwards tmpl holds the real temporary
    // name that rename and unlink use.
    const int fd = sys.createTemporary(tmpl);
    if (fd < 0) {
        qvLog("cannot create a temporary file next to %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    lockTemporary(fd);
    // Keep an existing target's permissions; new files get the usual 0644.
    struct stat st {};
    // mkstemp creates the file with mode 0600. fchmod gives it the target's permission bits, or
    // 0644 for a new target, before it replaces anything.
    const mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0;
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::size_t left = size;
    // write may take fewer bytes than asked, so the loop advances by n and repeats a call
    // interrupted by a signal (EINTR).
    while (ok && left > 0) {
        const long n = sys.write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && durable) ok = sys.syncFile(fd) == 0;
    // close runs whether or not the earlier steps failed, and its failure also fails the save,
    // because a write error can first be reported there.
    if (sys.close(fd) != 0) ok = false;
    // rename swaps the name in one step, so readers see either the old content or the new.
    if (ok) ok = sys.rename(tmpl, path) == 0;
    if (!ok) {
        qvLog("cannot write %s: %s", path.c_str(), std::strerror(errno));
        // Removes the temporary, so a failed save leaves the original as it was.
        sys.unlink(tmpl);
        return false;
    }
    // The rename lives in the folder's entries until the folder itself reaches the disk.
    // The new file is in place and readable either way, so a folder that cannot be synced
    // (some file systems refuse) is logged rather than reported as a failed save.
    if (durable && sys.syncFolder(folderOf(path)) != 0) {
        qvLog("saved %s, but its folder could not be synced: %s", path.c_str(), std::strerror(errno));
    }
    return true;
}

FileUtils::FileUtils() {
    // QV_RESOURCE_DIR defaults to "resources/", a relative path resolved against the working
    // directory.
    _searchPaths.push_back(withSlash(QV_RESOURCE_DIR));
#ifdef QV_STAGED_RESOURCE_DIR
    // Resources made at build time (the fonts staged from the system's font packages).
    _searchPaths.push_back(withSlash(QV_STAGED_RESOURCE_DIR));
#endif
}

FileUtils* FileUtils::getInstance() {
    static FileUtils instance;
    return &instance;
}

std::string FileUtils::getWritablePath() {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Only the read of _writablePath is under the lock; the directory check and creation run
        // outside it.
        path = _writablePath.empty() ? userDataDirectory() : _writablePath;
    }
    if (!isDirectoryExist(path)) createDirectory(path);
    return path;
}

void FileUtils::setWritablePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(_mutex);
    _writablePath = withSlash(path);
}

std::vector<std::string> FileUtils::getSearchPaths() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _searchPaths;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(_mutex);
    _searchPaths.clear();
    for (const auto& p : paths) {
        // Empty entries are dropped. A "" entry would make lookups resolve names against the
        // working directory.
        if (!p.empty()) _searchPaths.push_back(withSlash(p));
    }
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    if (path.empty()) return;
    std::lock_guard<std::mutex> lock(_mutex);
    if (front) {
        _searchPaths.insert(_searchPaths.begin(), withSlash(path));
    } else {
        _searchPaths.push_back(withSlash(path));
    }
}

// Stops at the first search path where stat succeeds, whether that entry is a file, a directory or
// anything else. The search paths are a copy, so stat runs without the mutex held.
std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) return {};
    if (isAbsolutePath(filename)) return filename;
    for (const auto& dir : getSearchPaths()) {
        std::string candidate = dir + filename;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0) return candidate;
    }
    return {};
}

bool FileUtils::isFileExist(const std::string& filename) const {
    // A relative name is checked only at its first match. If that match is a directory, the result
    // is false even when a later search path holds a regular file of that name.
    if (isAbsolutePath(filename)) return isRegularFile(filename);
    return isRegularFile(fullPathForFilename(filename));
}

bool FileUtils::isDirectoryExist(const std::string& path) const {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Builds each prefix up to the next '/' and creates the ones that are missing. For "/a/b" the
// search starts after index 0, so the prefixes are "/a" then "/a/b". A trailing '/' yields a last
// prefix equal to the whole path, which by then exists. EEXIST is accepted in case another process
// creates a level first.
bool FileUtils::createDirectory(const std::string& path) const {
    if (path.empty()) return false;
    if (isDirectoryExist(path)) return true;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty() || isDirectoryExist(partial)) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            qvLog("cannot create directory %s: %s", partial.c_str(), std::strerror(errno));
            return false;
        }
    }
    return isDirectoryExist(path);
}

std::string FileUtils::getFileExtension(const std::string& filePath) const {
    const std::size_t slash = filePath.find_last_of('/');
    const std::size_t dot = filePath.find_last_of('.');
    // A dot in a folder name does not count: "/a.b/c" has its last '.' before its last '/', so the
    // result is "". ".bashrc" gives ".bashrc".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = filePath.substr(dot);
    for (char& c : ext) {
        // Only ASCII letters are lowered.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

bool FileUtils::removeFile(const std::string& filepath) const {
    return !filepath.empty() && ::unlink(filepath.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& oldFullPath, const std::string& newFullPath) const {
    if (oldFullPath.empty() || newFullPath.empty()) return false;
    if (::rename(oldFullPath.c_str(), newFullPath.c_str()) != 0) {
        qvLog("cannot rename %s to %s: %s", oldFullPath.c_str(), newFullPath.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

Data FileUtils::getDataFromFile(const std::string& filename) const {
    std::vector<unsigned char> bytes;
    // readWholeFile clears bytes on any failure, and an empty resolved path fails at once, so a
    // missing file gives empty Data.
    readWholeFile(fullPathForFilename(filename), bytes);
    return Data(std::move(bytes));
}

std::string FileUtils::getStringFromFile(const std::string& filename) const {
    std::vector<unsigned char> bytes;
    readWholeFile(fullPathForFilename(filename), bytes);
    return std::string(bytes.begin(), bytes.end());
}

bool FileUtils::writeStringToFile(const std::string& text, const std::string& fullPath) const {
    // Text and data saves are durable, so both the file and its folder are synced.
    return writeFileAtomically(fullPath, text.data(), text.size(), true);
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) const {
    return writeFileAtomically(fullPath, data.getBytes(), data.getSize(), true);
}

ValueMap FileUtils::getValueMapFromFile(const std::string& filename) const {
    Value root = plistRoot(fullPathForFilename(filename));
    // Any root whose type is not MAP, including a failed read, gives an empty map.
    if (root.getType() != Value::Type::MAP) return {};
    return std::move(root.asValueMap());
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& filename) const {
    Value root = plistRoot(fullPathForFilename(filename));
    if (root.getType() != Value::Type::VECTOR) return {};
    return std::move(root.asValueVector());
}

}  // namespace qv
