#pragma once
// File services under the names the program uses: the writable directory, resource
// lookup through search paths, whole-file reads, atomic writes and property lists.
// Safe from any thread.

#include <mutex>
#include <string>
#include <vector>

#include "platform/data.h"
#include "platform/value.h"

namespace qv {

// The per-user data directory with a trailing '/': $XDG_DATA_HOME/quorvel/ or, when that
// is unset or not absolute, $HOME/.local/share/quorvel/. Not created here.
std::string userDataDirectory();

class FileUtils {
public:
    static FileUtils* getInstance();

    // Directory for settings and intermediate files, ending in '/'. Created (with its
    // parents) the first time it is asked for. Default: userDataDirectory().
    std::string getWritablePath();
    // Sets the writable directory (a trailing '/' is added when missing); empty restores
    // the default.
    void setWritablePath(const std::string& path);

    // Resource directories searched in order by fullPathForFilename, each ending in '/'.
    // Default: the resources/ folder of the source tree.
    std::vector<std::string> getSearchPaths() const;
    void setSearchPaths(const std::vector<std::string>& paths);
    void addSearchPath(const std::string& path, bool front = false);

    // An absolute name is returned as it is. A relative name is looked up in the search
    // paths; the first existing file wins. "" when the name is empty or not found.
    std::string fullPathForFilename(const std::string& filename) const;

    bool isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }
    // A relative name is looked up through the search paths; directories do not count.
    bool isFileExist(const std::string& filename) const;
    bool isDirectoryExist(const std::string& path) const;
    // Creates the directory and its missing parents (mode 0700 for new ones).
    bool createDirectory(const std::string& path) const;

    // The extension of the last path component from its last '.', lower-cased, dot
    // included ("Model.STL" -> ".stl"); "" when that component has no '.'.
    std::string getFileExtension(const std::string& filePath) const;

    // Paths as the runtime's fopen wants them; on this platform UTF-8 paths are native.
    std::string getSuitableFOpen(const std::string& filenameUtf8) const { return filenameUtf8; }

    bool removeFile(const std::string& filepath) const;
    // Renames a file between two full paths (replacing an existing target).
    bool renameFile(const std::string& oldFullPath, const std::string& newFullPath) const;

    // Whole-file reads of a name resolved by fullPathForFilename; empty when missing.
    Data getDataFromFile(const std::string& filename) const;
    std::string getStringFromFile(const std::string& filename) const;

    // Atomic writes: the bytes go to a temporary file in the target's folder, which is
    // flushed to disk and renamed over the target; on failure the old file is untouched.
    bool writeStringToFile(const std::string& text, const std::string& fullPath) const;
    bool writeDataToFile(const Data& data, const std::string& fullPath) const;

    // Property lists in the Apple XML format (dict, array, string, integer, real, true,
    // false). A file that is missing or malformed gives an empty map or vector; a file
    // whose root has the other kind gives an empty one too.
    ValueMap getValueMapFromFile(const std::string& filename) const;
    ValueVector getValueVectorFromFile(const std::string& filename) const;

private:
    FileUtils();

    mutable std::mutex _mutex;
    std::string _writablePath;  // empty: default
    std::vector<std::string> _searchPaths;
};

// Writes bytes to path through a temporary file in the same folder and a rename (removing
// the temporary files a crashed save of path left, see below). With
// durable set the temporary file is synced to disk before the rename and the folder after
// it, so that a power failure right after the save finds either the old or the new file
// under the name, never a missing or empty one.
bool writeFileAtomically(const std::string& path, const void* bytes, std::size_t size, bool durable);

// Temporary files of atomic saves are named target + ".tmpXXXXXX" (six letters or digits,
// as mkstemp chooses them). A save that ends without its rename (the program killed or
// crashed) leaves one behind; the next save of the same target removes it:
// removeLeftoverTemporaries takes only such names of that target, plain files of this
// user older than the running program and not locked by a save still writing them, and
// returns how many it removed. Every atomic save calls it before making its own
// temporary file, and holds lockTemporary on that file while it writes.
int removeLeftoverTemporaries(const std::string& targetPath);
void lockTemporary(int fd);

// The file-system calls of writeFileAtomically, in one replaceable place so that a test can
// see (and break) their order. The base forwards each to the system; a fake derives,
// records and forwards. Return values are those of the system calls (-1 and errno on error).
class AtomicWriteCalls {
public:
    virtual ~AtomicWriteCalls() = default;
    // mkstemp: pathTemplate ends in "XXXXXX", which is replaced by the chosen name.
    virtual int createTemporary(std::string& pathTemplate);
    virtual long write(int fd, const void* bytes, std::size_t size);
    virtual int syncFile(int fd);
    virtual int close(int fd);
    virtual int rename(const std::string& from, const std::string& to);
    virtual int unlink(const std::string& path);
    // Opens the folder, syncs its entries to disk and closes it again.
    virtual int syncFolder(const std::string& folder);
};

// The calls every atomic write uses from now on; null puts the system's back. For tests:
// the caller keeps calls alive until it restores the previous ones.
void setAtomicWriteCalls(AtomicWriteCalls* calls);

// Reads the whole file at path (no lookup); false, with out empty, when it cannot be opened
// or read.
bool readWholeFile(const std::string& path, std::vector<unsigned char>& out);

}  // namespace qv
