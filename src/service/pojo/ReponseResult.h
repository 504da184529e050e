#pragma once

#include <string>
#include <utility>

// The one form in which an asynchronous result reaches a window.
//   success:           (true,  "",            payload, false, 200)
//   service refusal:   (false, reply's "Msg", T(),     false, reply's "Result")
//   transport failure: (false, fixed text,    T(),     true,  200)
template <typename T>
class ReponseResult {
public:
    ReponseResult(bool suc, std::string errMsg, T data, bool netError, int result)
        : suc(suc), data(std::move(data)), netError(netError), errMsg(std::move(errMsg)), result(result)
    {}

    bool isSuc() const { return suc; }
    T getData() const { return data; }
    bool isNetError() const { return netError; }
    const std::string& getErrMsg() const { return errMsg; }
    int getResult() const { return result; }

private:
    bool suc;
    T data;
    bool netError;
    std::string errMsg;
    int result;
};
