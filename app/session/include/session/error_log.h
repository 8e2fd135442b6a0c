// The errors and notices the session's parts report during a step, kept in order until the
// engine hands them to the step's poster or into the step's snapshot.
#pragma once

#include <string>
#include <vector>

#include "session/errors.h"

namespace korvex::session {

class ErrorLog {
public:
    void Report(ErrorCode code, int device, std::string path, std::string reason,
                long long count = 0) {
        m_errors.push_back(Error{code, device, std::move(path), std::move(reason), count});
    }
    // Oldest first; taking them empties the log.
    std::vector<Error> Take() {
        if (m_errors.empty()) {
            return {};  // the common case, once per step: nothing handed over, nothing allocated
        }
        std::vector<Error> out;
        out.swap(m_errors);
        return out;
    }
    bool Empty() const { return m_errors.empty(); }

    void Notify(NoticeCode code, std::string path, long long count) {
        m_notices.push_back(Notice{code, std::move(path), count});
    }
    std::vector<Notice> TakeNotices() {
        if (m_notices.empty()) {
            return {};
        }
        std::vector<Notice> out;
        out.swap(m_notices);
        return out;
    }

private:
    std::vector<Error> m_errors;
    std::vector<Notice> m_notices;
};

}  // namespace korvex::session
