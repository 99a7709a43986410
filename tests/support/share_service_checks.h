#pragma once

#include <gtest/gtest.h>

#include "simulated_share_service.h"

namespace corvelle::test {

// Fails the test for every request the simulated service refused as not what the protocol expects,
// naming the request and the service's reason. Tests that send wrong things on purpose skip it.
inline void ExpectNoRejection(const share_service::SimulatedShareService& service) {
  for (const share_service::LoggedRequest& request : service.Requests()) {
    EXPECT_EQ(request.rejection, "") << request.method << " " << request.target << "\n" << request.body;
  }
}

}  // namespace corvelle::test
