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
        m_sources.push_back(source);
        changed();
    }
    void detach(const LightSource* source) {
        m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
        changed();
    }
    void changed() { ++m_version; }
    std::uint64_t version() const { return m_version; }

    double light(double nm) const {
        double total = LampEmission(nm);
        for (const LightSource* s : m_sources) {
            total += s->emission(nm);
        }
        return total;
    }

private:
    std::vector<const LightSource*> m_sources;
    std::uint64_t m_version = 1;
};

}  // namespace korvex::sim
