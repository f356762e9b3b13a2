#ifndef INFPSM_ANALYSIS_SAMPLE_H
#define INFPSM_ANALYSIS_SAMPLE_H

#include <string>
#include <vector>

// One analysis row: a user seen in one exposure window of one post.
class Sample {
 public:
  int adopted = 0;   // 1 when the user adopted within the window
  int exposure = 0;  // exposures within the window: the treatment variable
  // Position is identity: feature j is named by the text of j for the
  // classifier, so every row of one Analyzer carries the same features.
  std::vector<double> features;

  void AddFeature(double v);
  // "adopted exposure f0 f1 ...", features with 6 significant digits; the
  // row layout the instance-file reader parses.
  std::string toString() const;
};

#endif
