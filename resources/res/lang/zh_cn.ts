<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>auto_login</source>
        <translation>自动登录</translation>
    </message>
    <message>
        <source>login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>pl_input_pwd</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>pl_input_uname</source>
        <translation>请输入账号</translation>
    </message>
    <message>
        <source>remember_password</source>
        <translation>记住密码</translation>
    </message>
</context>
</TS>
