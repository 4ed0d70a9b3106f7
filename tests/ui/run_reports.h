#pragma once
// What the status line shows during a whole run on the simulated player, in order.

#include <string>
#include <vector>

namespace kma::test {

inline const std::vector<std::string>& RunStatusTexts() {
  static const std::vector<std::string> texts = {"状态：正在格式化…", "状态：正在传送IMPM文件…",
                                                 "状态：正在校验…",   "状态：正在备份IMPM文件…",
                                                 "状态：正在校验…",   "状态：正在传送UIT文件…",
                                                 "状态：正在校验…",   "状态：正在备份UIT文件…",
                                                 "状态：正在校验…",   "状态：正在传送Font文件…",
                                                 "状态：正在校验…",   "状态：正在备份Font文件…",
                                                 "状态：正在校验…",   "状态：已完成"};
  return texts;
}

}  // namespace kma::test
