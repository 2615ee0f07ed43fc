#include "mpi/collective_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/failure.h"
#include "io/atomic_file.h"
#include "mpi/agreement.h"

namespace zorvel::mpi {

namespace {

// MPI counts are ints: larger writes go in pieces.
constexpr std::size_t kLargestWrite = std::size_t(1) << 30;

std::string directory_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string mpi_error_text(int error) {
    char text[MPI_MAX_ERROR_STRING];
    int length = 0;
    MPI_Error_string(error, text, &length);
    return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
}

// The string of rank 0, on every rank.
std::string shared_string(MPI_Comm comm, const std::string &text) {
    int length = static_cast<int>(text.size());
    MPI_Bcast(&length, 1, MPI_INT, 0, comm);
    std::vector<char> bytes(text.begin(), text.end());
    bytes.resize(static_cast<std::size_t>(length));
    if (length > 0) MPI_Bcast(bytes.data(), length, MPI_CHAR, 0, comm);
    return std::string(bytes.begin(), bytes.end());
}

// The positions of the ranks' parts make a device or a pipe no place for the file.
zorvel_status check_on_this_rank(const std::string &path, const std::string &role) {
    const std::string named = "the " + role + " '" + path + "'";
    if (path.empty()) return fail(ZORVEL_ERR_INPUT, "the name of the " + role + " is empty");
    const std::string target = resolved(path.c_str());
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return fail(ZORVEL_ERR_IO, named + " cannot be written: it is a directory");
        if (!S_ISREG(existing.st_mode))
            return fail(ZORVEL_ERR_IO, named + " cannot be written: it is not a regular file");
        if (access(target.c_str(), W_OK) != 0)
            return fail(ZORVEL_ERR_IO, named + " cannot be written: " + std::strerror(errno));
    }
    const std::string directory = directory_of(target);
    if (access(directory.c_str(), W_OK | X_OK) != 0)
        return fail(ZORVEL_ERR_IO, named + " cannot be written: " + std::strerror(errno));
    return ZORVEL_OK;
}

}  // namespace

zorvel_status check_output(MPI_Comm comm, const std::string &path, const std::string &role) {
    return agree(comm, rank_of(comm) == 0 ? check_on_this_rank(path, role) : ZORVEL_OK);
}

zorvel_status CollectiveFile::failure(const std::string &what, int mpi_error) {
    std::string message = "the " + role_ + " '" + path_ + "' " + what;
    if (mpi_error != MPI_SUCCESS) message += ": " + mpi_error_text(mpi_error);
    return fail(ZORVEL_ERR_IO, message);
}

zorvel_status CollectiveFile::open(const std::string &path, const std::string &role) {
    path_ = path;
    role_ = role;
    zorvel_status status = check_output(comm_, path, role);
    if (status != ZORVEL_OK) return status;

    // Rank 0 makes the temporary file; every rank then checks that it sees it
    // (a directory not shared by every node is met here).
    std::string made;
    if (rank_of(comm_) == 0) {
        destination_ = resolved(path.c_str());
        struct stat existing;
        const bool exists = stat(destination_.c_str(), &existing) == 0;
        const int fd = create_temporary(destination_, made, slot_);
        if (fd < 0) {
            status = failure(std::string("cannot be written: ") + std::strerror(errno), MPI_SUCCESS);
            made.clear();
        } else {
            // A replaced file keeps its permissions, as when it is truncated and rewritten.
            if (exists) fchmod(fd, existing.st_mode & 07777);
            close(fd);
        }
    }
    if ((status = agree(comm_, status)) != ZORVEL_OK) return status;
    temporary_ = shared_string(comm_, made);
    status = access(temporary_.c_str(), W_OK) == 0
                 ? ZORVEL_OK
                 : failure("cannot be written from this rank (is its directory shared by every node?): " +
                               std::string(std::strerror(errno)),
                           MPI_SUCCESS);
    if ((status = agree(comm_, status)) != ZORVEL_OK) {
        discard();
        return status;
    }
    const int error = MPI_File_open(comm_, temporary_.c_str(), MPI_MODE_WRONLY, MPI_INFO_NULL, &file_);
    if (error != MPI_SUCCESS) file_ = MPI_FILE_NULL;
    status = error == MPI_SUCCESS ? ZORVEL_OK : failure("cannot be opened", error);
    if ((status = agree(comm_, status)) != ZORVEL_OK) discard();
    return status;
}

void CollectiveFile::write_at(std::uint64_t offset, const void *bytes, std::size_t count) {
    // Each rank writes its own parts on its own. Open MPI's collective write
    // (OMPIO, 4.1) reports success and a full count when a rank's pwritev fails
    // (a full disk, a file-size limit); the independent write reports the short
    // count, and ROMIO an error, in both forms.
    const char *at = static_cast<const char *>(bytes);
    while (count > 0 && written_ == ZORVEL_OK) {
        const std::size_t n = std::min(kLargestWrite, count);
        MPI_Status mpi_status;
        const int error = MPI_File_write_at(file_, static_cast<MPI_Offset>(offset), at, static_cast<int>(n), MPI_BYTE,
                                            &mpi_status);
        int written = 0;
        if (error == MPI_SUCCESS) MPI_Get_count(&mpi_status, MPI_BYTE, &written);
        if (error != MPI_SUCCESS || written < 0 || static_cast<std::size_t>(written) != n)
            written_ = failure("could not be written at byte " + std::to_string(offset + std::max(written, 0)) +
                                   (error == MPI_SUCCESS ? " (is the file system full, or a file-size limit reached?)" : ""),
                               error);
        offset += n;
        at += n;
        count -= n;
    }
}

zorvel_status CollectiveFile::commit() {
    // The flush and the close are collective calls that poll at full speed:
    // the ranks first meet idly once each has written its parts. Ranks that
    // lost each other leave the handle unclosed (its close would wait for the
    // lost rank too); the temporary file goes.
    if (const zorvel_status met = meet(comm_); met != ZORVEL_OK) {
        file_ = MPI_FILE_NULL;
        discard();
        return met;
    }
    const int synced = MPI_File_sync(file_);
    if (written_ == ZORVEL_OK && synced != MPI_SUCCESS) written_ = failure("could not be flushed", synced);
    const int closed = MPI_File_close(&file_);
    if (written_ == ZORVEL_OK && closed != MPI_SUCCESS) written_ = failure("could not be closed", closed);
    zorvel_status status = agree(comm_, written_);
    if (status == ZORVEL_OK) {
        zorvel_status renamed = ZORVEL_OK;
        if (rank_of(comm_) == 0) {
            if (std::rename(temporary_.c_str(), destination_.c_str()) != 0)
                renamed = failure(std::string("could not be put in place: ") + std::strerror(errno), MPI_SUCCESS);
            else
                flush_directory(destination_);
        }
        if ((status = agree(comm_, renamed)) == ZORVEL_OK) temporary_.clear();
    }
    discard();
    return status;
}

void CollectiveFile::discard() {
    if (file_ != MPI_FILE_NULL) MPI_File_close(&file_);
    if (!temporary_.empty() && rank_of(comm_) == 0) unlink(temporary_.c_str());
    temporary_.clear();
    unlist(slot_);
    slot_ = -1;
}

CollectiveFile::~CollectiveFile() { discard(); }

}  // namespace zorvel::mpi
