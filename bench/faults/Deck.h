#pragma once

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

// Draws from a deck of cards, shuffled anew once every card is drawn: each
// kind comes in its share of every round of draws, so that a short run meets
// every kind. The first round may come in the order given instead, so that
// a run meets the kinds that matter most first.
template <typename Card> class Deck {
public:
    enum class FirstRound { Shuffled, AsGiven };

    Deck(std::vector<Card> cards, unsigned seed, FirstRound first = FirstRound::Shuffled)
        : cards_(std::move(cards))
        , random_(seed)
        , shuffled_(first == FirstRound::Shuffled) {}

    Card draw() {
        if (next_ == 0 && shuffled_)
            std::shuffle(cards_.begin(), cards_.end(), random_);
        const Card card = cards_[next_];
        next_ = (next_ + 1) % cards_.size();
        shuffled_ = shuffled_ || next_ == 0;
        return card;
    }

private:
    std::vector<Card> cards_;
    std::mt19937 random_;
    bool shuffled_;
    size_t next_ = 0;
};
