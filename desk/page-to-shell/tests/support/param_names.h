// Names parameterised cases after their `label` field, so CTest lists them readably.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace travik::testing {

struct ByLabel {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return info.param.label;
    }
};

}  // namespace travik::testing
