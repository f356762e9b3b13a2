#ifndef INFPSM_TESTS_SUPPORT_SWEEP_TEXT_H
#define INFPSM_TESTS_SUPPORT_SWEEP_TEXT_H

#include <string>

// The texts a threshold sweep prints, built independently of the code under
// test so that expected console output can be written out case by case.

inline std::string Header(int t, int max) {
  return "=========current value = " + std::to_string(t) + ", maxValue = " + std::to_string(max) +
         " ===============\n";
}

inline std::string Counts(int nt, int nu, int ta, int ua) {
  return "Treatednum = " + std::to_string(nt) + ", Untreatednum = " + std::to_string(nu) +
         ", treatedadopted = " + std::to_string(ta) + ", untreatedadopted = " + std::to_string(ua) +
         ", adoptednum = " + std::to_string(ta + ua) +
         ", undoptednum = " + std::to_string(nt + nu - ta - ua) + "\n";
}

inline std::string Result(int accepted, int n1, int n2) {
  return "#Sample=" + std::to_string(accepted) + ",n1=" + std::to_string(n1) +
         ",n2=" + std::to_string(n2) + "\n ";
}

#endif
