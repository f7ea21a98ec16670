#pragma once
// The figures a benchmark program compares with their goals, noted as they
// are printed, and a last line that says whether every one met its goal and
// names each that did not (or was not measured), so that a figure over its
// goal is never left unread among the others.

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class Goals
{
public:
    // Notes `figure` against its goal (at most `goal`) and gives it back for
    // the line that prints it.
    double atMost(const std::string &what, double figure, double goal)
    {
        m_figures.push_back({what, figure, goal});
        return figure;
    }
    // part / whole against its goal; nothing when either run gave no time:
    // noted as not measured when one of them ran (runs left out by a filter
    // are not noted).
    std::optional<double> ratio(const std::string &what, double part, double whole, double goal)
    {
        if (!(part > 0) && !(whole > 0))
            return std::nullopt;
        if (!(part > 0) || !(whole > 0)) {
            m_figures.push_back({what, std::nan(""), goal});
            return std::nullopt;
        }
        return atMost(what, part / whole, goal);
    }
    // The last line of the output.
    void printVerdict() const
    {
        std::string missed;
        int over = 0;
        for (const Figure &f : m_figures) {
            if (f.met())
                continue;
            ++over;
            char text[64];
            if (std::isnan(f.figure))
                std::snprintf(text, sizeof text, " not measured (goal: at most %g)", f.goal);
            else
                std::snprintf(text, sizeof text, " %.2f (goal: at most %g)", f.figure, f.goal);
            missed += (missed.empty() ? "" : "; ") + f.what + text;
        }
        if (over == 0)
            std::printf("\ngoals: all %zu figures within their goals\n", m_figures.size());
        else
            std::printf("\nOVER GOAL: %d of %zu figures: %s\n", over, m_figures.size(), missed.c_str());
        std::fflush(stdout);
    }

private:
    struct Figure {
        std::string what;
        double figure;
        double goal;
        bool met() const { return !std::isnan(figure) && figure <= goal; }
    };
    std::vector<Figure> m_figures;
};
