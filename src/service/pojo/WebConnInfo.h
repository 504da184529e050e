#pragma once

// The record of a web page's connection data, kept as the service models
// name it. It has no fields: the web launch reads that reply straight from
// its JSON text (AccountPresenter::getWebConnInfo), and nothing constructs
// one.
class WebConnInfo {};
