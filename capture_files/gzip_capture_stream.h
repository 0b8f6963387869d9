#pragma once
// A capture file compressed with gzip (as .pcap.gz and .pcapng.gz are, and
// as tcpdump's and tshark's users keep them), told by its first two bytes
// rather than by its name, and read as a stdio stream of its content, so that
// libpcap and the pcapng block reader take it as they take the file itself.
#include <QString>

#include <cstdio>
#include <memory>

namespace kestrune {

// What the stream's readers cannot see in it, since they know no gzip:
// what went wrong inside the compressed data, once something did (the
// stream ends there), and how far into the file itself the reading has come
// (for a progress against the file's size; the content is larger).
struct GzipStreamState {
    QString fault;  // empty while none
    qint64 file_bytes_read = 0;
};

// True for a regular file that starts with gzip's magic (1f 8b). A FIFO or
// device is never opened here, so nothing is taken from it.
bool is_gzip_file(const QString& path);

// The content of the gzip file `path`, or null with `error` set. `state`
// follows the reading. fclose() closes the file.
std::FILE* open_gzip_content(const QString& path, std::shared_ptr<GzipStreamState> state, QString& error);

}  // namespace kestrune
