// Test support: the stand-in control endpoint (a Node process) serving one scenario, on a port the system
// chose, with its request log in a file. The endpoint stops when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "travik/ctl/json.h"

namespace travik::ctl::testing {

struct LoggedRequest {
    std::vector<std::string> head;
    std::string body;
};

class StandInEndpoint {
  public:
    // `scenario` is the scenario's JSON text; `folder` holds its file and the log.
    StandInEndpoint(const std::string& scenario, const std::string& token, const std::string& folder);
    ~StandInEndpoint();
    StandInEndpoint(const StandInEndpoint&) = delete;
    StandInEndpoint& operator=(const StandInEndpoint&) = delete;

    int port() const { return port_; }
    std::vector<LoggedRequest> requests() const;

  private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int port_ = 0;
    std::string log_path_;
};

}  // namespace travik::ctl::testing
