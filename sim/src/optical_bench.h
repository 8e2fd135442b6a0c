// The light shared by the instruments of one set: a steady lamp, plus every lit LED of every
// LED source in the set. Heads rebuild their per-pixel tables only when its version moves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "optics.h"

namespace korvex::sim {

class LightSource {
public:
    virtual double emission(double nm) const = 0;

protected:
    ~LightSource() = default;
};

class Bench {
public:
    void attach(const LightSource* source) {
        sources_.push_back(source);
        changed();
    }
    void detach(const LightSource* source) {
        sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
        changed();
    }
    void changed() { ++version_; }
    std::uint64_t version() const { return version_; }

    double light(double nm) const {
        double total = lampEmission(nm);
        for (const LightSource* s : sources_) {
            total += s->emission(nm);
        }
        return total;
    }

private:
    std::vector<const LightSource*> sources_;
    std::uint64_t version_ = 1;
};

}  // namespace korvex::sim
