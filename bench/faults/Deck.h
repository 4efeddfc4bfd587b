#pragma once

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

// Draws from a shuffled deck of cards, shuffled anew once every card is
// drawn: each kind comes in its share of every round of draws, so that a
// short run meets every kind.
template <typename Card> class Deck {
public:
    Deck(std::vector<Card> cards, unsigned seed)
        : cards_(std::move(cards))
        , random_(seed) {}

    Card draw() {
        if (next_ == 0)
            std::shuffle(cards_.begin(), cards_.end(), random_);
        const Card card = cards_[next_];
        next_ = (next_ + 1) % cards_.size();
        return card;
    }

private:
    std::vector<Card> cards_;
    std::mt19937 random_;
    size_t next_ = 0;
};
