/*
 * Declares the class that moves arrived files into a station folder and reports in an Outcome how
 * many found their place.
 */
#pragma once

// Stand-in for the placer until the real one lands: same interface.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

class ArrivalPlacer {
public:
    struct Outcome {
        std::size_t placed = 0;
        std::size_t notPlaced = 0;
        // Path below the station folder of the files moved aside; empty when none were.
        std::string keptRun;
        bool lockTimedOut = false;
    };
    ArrivalPlacer(int stationFd, std::string station, std::string destRel, std::FILE *tell);
    Outcome place(int arrivedFd, std::string keptRunName, std::chrono::milliseconds lockLimit);

private:
    void placeBelow(int dirFd, const std::string &rel, Outcome &outcome, const std::string &keptRunName,
                    int depth);
    int stationFd_;
    std::string station_;
    std::string destRel_;
    std::FILE *tell_;
};
