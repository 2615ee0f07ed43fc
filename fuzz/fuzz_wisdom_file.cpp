// The reader of the FFTW wisdom file: the first byte chooses what stands at
// the file's place in a private directory (0: a private regular file of the
// rest of the input; 1: the same, writable by its group; 2: a link to it; 3: a
// FIFO; 4: a directory; 5: nothing), the rest is the file's contents. Only the
// private regular file is read, whole and exactly; everything else is refused
// with a reason naming the file, without blocking (a FIFO waited on is a
// libFuzzer timeout). Where FFTW is at hand, what was read is imported as
// wisdom, as the cache does with the file, and forgotten again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fft/wisdom_file.h"
#include "fuzz_support.h"

#ifdef ZORVEL_FUZZ_WITH_FFTW
#include <fftw3.h>
#endif

namespace {

using zorvel::WisdomRead;
using zorvel_fuzz::require;

enum Kind { kPrivate, kGroupWritable, kLink, kFifo, kDirectory, kNothing, kKinds };

// The entry of `kind` at a fresh path; the path.
std::string plant(int kind, const std::string &contents) {
    const std::string file = zorvel_fuzz::scratch_file("file.wisdom", contents);
    const std::string path = file.substr(0, file.rfind('/') + 1) + "entry.wisdom";
    ::unlink(path.c_str());
    ::rmdir(path.c_str());
    require(::chmod(file.c_str(), kind == kGroupWritable ? 0620 : 0600) == 0, "the file's mode set");
    switch (kind) {
    case kPrivate:
    case kGroupWritable:
        require(::rename(file.c_str(), path.c_str()) == 0, "the file in place");
        break;
    case kLink:
        require(::symlink(file.c_str(), path.c_str()) == 0, "the link made");
        break;
    case kFifo:
        require(::mkfifo(path.c_str(), 0600) == 0, "the FIFO made");
        break;
    case kDirectory:
        require(::mkdir(path.c_str(), 0700) == 0, "the directory made");
        break;
    default:
        break;
    }
    return path;
}

void import_as_wisdom(const std::string &text) {
#ifdef ZORVEL_FUZZ_WITH_FFTW
    fftw_import_wisdom_from_string(text.c_str());
    fftw_forget_wisdom();
#else
    (void)text;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const int kind = data[0] % kKinds;
    const std::string contents(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string path = plant(kind, contents);
    bool exists = false;
    require(zorvel::distrust_directory(path, exists).empty() && exists, "the private directory trusted");
    std::string text = "left from before", why;
    const WisdomRead read = zorvel::read_wisdom_file(path, text, why);
    const WisdomRead expected[kKinds] = {WisdomRead::kRead,       WisdomRead::kUntrusted,  WisdomRead::kNotRegular,
                                         WisdomRead::kNotRegular, WisdomRead::kNotRegular, WisdomRead::kMissing};
    require(read == expected[kind], "only a private regular file is read");
    if (read == WisdomRead::kRead) {
        require(text == contents && why.empty(), "the file read whole and exactly");
        import_as_wisdom(text);
    } else {
        require(text.empty(), "nothing kept of a file refused");
        require(kind == kNothing ? why.empty() : why.find(path) != std::string::npos, "the reason names the file");
    }
    return 0;
}
