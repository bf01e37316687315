/*
 * Registers a scan action that hands the scanned number to the trade screen, which is looked up at
 * each scan; without one, nothing happens.
 */
#include "trade/trade_actions.hpp"

#include "common/tr.hpp"
#include "trade/trade.hpp"

namespace fb {

void RegisterTradeActions(CodeActions& codes, const _Configuration& configuration,
                          std::function<Trade*()> screen) {
    if (!configuration.bIsTrade)
        return;
    codes.RegisterQRAction('p', trc("Trade", "Новая сделка"), [screen = std::move(screen)](int id) {
        if (Trade* trade = screen())
            trade->NewDealByID(id);
    });
}

} // namespace fb
