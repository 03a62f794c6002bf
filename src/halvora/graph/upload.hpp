#pragma once

#include <cstdint>
#include <string>

#include "halvora/base/result.hpp"
#include "halvora/graph/connection.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::graph {

// Upload sessions take ranges of a multiple of 327,680 bytes (the last one excepted); this is
// 10 of them, and stays under the 4 MB limit of mail-attachment sessions.
inline constexpr std::uint64_t k_upload_chunk_size = 3'276'800;

// Copies `total_size` bytes from a source content URL (a drive item's "/content", an
// attachment's "/$value") into an upload session's URL, chunk by chunk: each chunk is read from
// the source as a byte range through the source side's service (its token, renewed once when
// refused, and its retry policy), then PUT with Content-Length and Content-Range through
// send_with_retry on the service's connection, without Authorization, up to 3 attempts 2 seconds
// apart. The next chunk is read while the current one is sent, so at most two chunks are held in
// memory; chunks are sent in order. When the source redirects to a pre-authenticated address,
// later ranges are read from that address directly (without the token), and through the service
// again only when it fails or expires. A source that ignores ranges is read as one stream instead.
//
// Success means every byte was accepted and the last range was answered as the end of the
// session (200 or 201, not 202 or an answer naming the next expected range: mail-attachment
// sessions answer 200 to the ranges before the last). Errors: "Failed to download large
// attachment from source", the client's transport error, "Chunk upload failed after retries",
// "Final chunk upload failed after retries", and the texts for a source shorter or longer than
// `total_size`, an empty source, and a session that did not end with the created item.
Status upload_in_chunks(const Service& source, const std::string& source_url,
                        const std::string& upload_url, std::uint64_t total_size);

// As upload_in_chunks, from a source answer that is already open at its first byte: content
// whose exact length is known only from its download (a mail attachment, whose listed size is
// not its length) is read once, as the session's total.
Status upload_response_in_chunks(const Connection& connection, net::Response source,
                                 const std::string& upload_url, std::uint64_t total_size);

// Deletes an upload session that will not be finished, so no half-written item is left for the
// service to expire: one DELETE of the session's pre-authenticated address, without
// Authorization, not sent again. Errors: the client's transport error, or graph::refusal of an
// answer that is not a success.
Status abandon_upload_session(const Connection& connection, const std::string& upload_url);

}  // namespace halvora::graph
