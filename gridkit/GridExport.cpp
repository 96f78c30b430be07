// Where an export's file is written: under a temporary name beside the target, renamed into place
// when complete. Also the file names of the formats.
#include "gridkit/GridExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gridkit/ExportWriters.h"

namespace corvane::gridkit {

namespace {

// Going through unsigned char keeps bytes above 127, such as those of UTF-8 file names, out of
// tolower's undefined range.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string fileFailure(const std::string &path, const std::string &reason) {
    return "无法写入文件“" + path + "”：" + reason;
}

}  // namespace

// Maps common errno values to short messages for the operator; any other value falls back to
// strerror's text.
std::string SystemReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return "没有写入权限";
        case ENOENT:
        case ENOTDIR:
            return "文件夹不存在";
        case ENOSPC:
        case EDQUOT:
            return "磁盘空间不足";
        case ENAMETOOLONG:
            return "文件名太长";
        case EISDIR:
            return "该名称是一个文件夹";
        case EFBIG:
            return "文件太大";
        default:
            return std::strerror(error);
    }
}

namespace {

// A free temporary name beside the target, reserved by creating the file; the file is left open.
struct Temporary {
    std::string name;
    int fd = -1;
};

Result<Temporary> reserveTemporary(const std::string &path) {
    // mkostemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
    // NUL-terminated buffer and the chosen name is read back from it. Creating the file beside the
    // target lets the final rename move it into place. O_CLOEXEC keeps the descriptor out of child
    // processes.
    std::string pattern = path + ".part-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        return Error{fileFailure(path, SystemReason(errno))};
    return Temporary{std::string(buffer.data()), fd};
}

// Gives the finished file the permissions an ordinary new file gets, then renames it into place.
Status publish(const std::string &temporary, const std::string &path) {
    // umask can only be read by setting it, so it is set to 0 and restored at once. mkostemp
    // creates the file as 0600, and the chmod widens that to what a plain create with 0666 would
    // give. Example: a mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temporary.c_str(), 0666 & ~mask);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        // errno is saved before remove, which may change it. Removing the temporary file leaves no
        // .part file behind when the rename fails.
        std::remove(temporary.c_str());
        return Error{fileFailure(path, SystemReason(error))};
    }
    return {};
}

// A text format written block by block into the temporary file, then put in place.
Status writeStreamed(void (*write)(const ExportRecords &, ExportOutput &),
                     const ExportRecords &records, const std::string &path) {
    auto temporary = reserveTemporary(path);
    if (!temporary)
        return Error{temporary.error()};
    ExportOutput output(temporary->fd);
    write(records, output);
    // flush writes the buffered tail; a write error from any earlier flush stays in the output and
    // is read back through error().
    bool written = output.flush();
    int error = output.error();
    // close always runs, but its failure counts only when everything before it succeeded, so the
    // first error is the one reported.
    if (::close(temporary->fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::remove(temporary->name.c_str());
        // When the failure left no errno, the message gives EIO's reason.
        return Error{fileFailure(path, SystemReason(error ? error : EIO))};
    }
    return publish(temporary->name, path);
}

Status writeSpreadsheet(const ExportRecords &records, const std::string &path) {
    auto temporary = reserveTemporary(path);
    if (!temporary)
        return Error{temporary.error()};
    ::close(temporary->fd);
    if (Status written = WriteSpreadsheet(records, temporary->name); !written) {
        std::remove(temporary->name.c_str());
        return Error{fileFailure(path, written.error())};
    }
    return publish(temporary->name, path);
}

// Templated on the writer so that each in-memory export is one line; the text collected in the
// output comes back through take().
template <void (*Write)(const ExportRecords &, ExportOutput &)>
std::string inMemory(const ExportTable &table) {
    ExportOutput output;
    Write(ExportTableRecords(table), output);
    return output.take();
}

}  // namespace

bool ExportOutput::flush() {
    std::size_t done = 0;
    // Loops because write may accept only part of the buffer. EINTR retries, and a zero return
    // becomes EIO so the loop cannot spin. The buffer is cleared even on failure, and once m_error
    // is set, later flushes write nothing.
    while (m_error == 0 && done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_error = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return m_error == 0;
}

std::string ExportExtension(ExportFormat format) {
    switch (format) {
        case ExportFormat::Spreadsheet:
            return "xlsx";
        case ExportFormat::WebPage:
            return "htm";
        case ExportFormat::Text:
            return "txt";
        case ExportFormat::Csv:
            return "csv";
        case ExportFormat::RichText:
            return "rtf";
    }
    // Reached only for a value outside the enum's listed cases.
    return "txt";
}

// Only the part after the last slash is checked, so a dot in a folder name does not count, and the
// match ignores case. Example: "out/Report.CSV" with Csv stays as it is, while "out/report.txt"
// becomes "out/report.txt.csv".
std::string CompleteExportName(const std::string &chosen, ExportFormat format) {
    const std::string extension = ExportExtension(format);
    const std::size_t slash = chosen.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    const std::size_t dot = fileName.find_last_of('.');
    if (dot != std::string::npos && lower(fileName.substr(dot + 1)) == extension)
        return chosen;
    return chosen + "." + extension;
}

std::string HtmlExport(const ExportTable &table) {
    return inMemory<WriteHtml>(table);
}

std::string TextExport(const ExportTable &table) {
    return inMemory<WriteText>(table);
}

std::string CsvExport(const ExportTable &table) {
    return inMemory<WriteCsv>(table);
}

std::string RtfExport(const ExportTable &table) {
    return inMemory<WriteRtf>(table);
}

Status WriteExport(const ExportRecords &records, ExportFormat format, const std::string &path) {
    switch (format) {
        case ExportFormat::Spreadsheet:
            return writeSpreadsheet(records, path);
        case ExportFormat::WebPage:
            return writeStreamed(WriteHtml, records, path);
        case ExportFormat::Text:
            return writeStreamed(WriteText, records, path);
        case ExportFormat::Csv:
            return writeStreamed(WriteCsv, records, path);
        case ExportFormat::RichText:
            return writeStreamed(WriteRtf, records, path);
    }
    return Error{fileFailure(path, "未知的导出格式")};
}

Status WriteExport(const ExportTable &table, ExportFormat format, const std::string &path) {
    return WriteExport(ExportTableRecords(table), format, path);
}

}  // namespace corvane::gridkit
