// The result codes every request of the publishing service client hands its callback: 0 is
// success, every failure negative.
#pragma once

#include <QtGlobal>

using VTLQMAPIResultCode = qint64;
constexpr VTLQMAPIResultCode kVTLQMAPIResultSuccess = 0;
constexpr VTLQMAPIResultCode kVTLQMAPIResultNotAuthenticated = -1;    // no login, or HTTP 401 / 403
constexpr VTLQMAPIResultCode kVTLQMAPIResultBadRequest = -2;          // HTTP 400; at login also wrong credentials
constexpr VTLQMAPIResultCode kVTLQMAPIResultUnexpectedResponse = -3;  // another status, or an unusable reply
constexpr VTLQMAPIResultCode kVTLQMAPIResultNoNetwork = -4;           // the service's host is not reachable
constexpr VTLQMAPIResultCode kVTLQMAPIResultTimeout = -5;
constexpr VTLQMAPIResultCode kVTLQMAPIResultInvalidArgument = -6;     // also an address that is not https
constexpr VTLQMAPIResultCode kVTLQMAPIResultNotFound = -7;            // HTTP 404, or a missing local file
constexpr VTLQMAPIResultCode kVTLQMAPIResultBadMetaData = -8;
constexpr VTLQMAPIResultCode kVTLQMAPIResultFilesMissing = -9;
constexpr VTLQMAPIResultCode kVTLQMAPIResultOtherError = -10;         // any other failure, a reply past its cap
