/*
 * Makes Latin filler text from one fixed, comma-separated word list that the constructor splits
 * once. Running text walks the list in order from a start index and wraps at its end, while single
 * words, word groups and sentences draw each word at random. A caller that wants the same words
 * again keeps the index handed back through startIndex and passes it in later.
 */
#include "assets/VTLLoremIpsum.h"

#include <QRandomGenerator>

namespace {

// 1,000 entries separated by commas; the position of each word matters (stored start indexes).
const char kLoremIpsumWordList[] =
    "lorem,ipsum,dolor,sit,amet,consectetuer,adipiscing,elit,integer,in,mi,a,mauris,ornare,sagittis,s"
    "uspendisse,ligula,duis,id,tristique,auctor,condimentum,ante,a,et,sem,semper,porttitor,fames,odio"
    ",conubia,quam,nam,commodo,sociis,quis,rhoncus,et,blandit,felis,dictum,sem,non,tellus,sem,at,scel"
    "erisque,sem,nam,vel,felis,a,ultrices,dis,ipsum,ut,ac,ut,diam,donec,laoreet,risus,vehicula,eros,a"
    ",at,leo,in,a,a,cras,quisque,volutpat,eros,rutrum,blandit,suspendisse,curae;,platea,donec,est,dui"
    ",a,id,sem,odio,mattis,nisl,etiam,ac,vestibulum,nam,consectetuer,vehicula,lacinia,primis,placerat"
    ",maecenas,nullam,interdum,sodales,congue,diam,potenti,nibh,elementum,maecenas,eu,odio,nam,arcu,i"
    "n,congue,ridiculus,sapien,leo,maecenas,tellus,magnis,sit,non,sed,odio,commodo,convallis,imperdie"
    "t,luctus,vestibulum,ultricies,class,blandit,vitae,lectus,a,scelerisque,sed,orci,integer,vulputat"
    "e,montes,urna,magna,aliquam,ornare,auctor,in,sollicitudin,felis,placerat,mattis,faucibus,interdu"
    "m,dignissim,laoreet,nam,mus,platea,interdum,elementum,nullam,integer,quisque,cras,dolor,in,lorem"
    ",inceptos,mattis,netus,massa,vehicula,mollis,ligula,eu,consequat,ac,duis,ipsum,pretium,integer,t"
    "ortor,pharetra,semper,eros,iaculis,integer,a,et,leo,nostra,metus,feugiat,mus,libero,dictumst,vel"
    "it,mi,lobortis,at,varius,leo,odio,a,nibh,ut,nam,nascetur,at,eu,id,tempus,nascetur,blandit,a,comm"
    "odo,facilisis,nostra,eleifend,cursus,maecenas,sociis,augue,a,a,sagittis,duis,dis,cubilia,mauris,"
    "lacinia,aliquet,condimentum,a,nullam,molestie,duis,sem,a,cum,sociosqu,mus,pellentesque,dictum,er"
    "os,in,parturient,penatibus,per,lectus,consequat,donec,et,maecenas,duis,eu,venenatis,eleifend,eli"
    "t,ut,euismod,proin,mattis,dui,eget,quis,aliquet,urna,et,potenti,convallis,vestibulum,massa,non,m"
    "auris,elementum,massa,fermentum,pulvinar,id,porta,lobortis,purus,fermentum,sollicitudin,etiam,gr"
    "avida,nascetur,feugiat,euismod,praesent,placerat,massa,amet,amet,vel,pede,hymenaeos,sed,venenati"
    "s,sociosqu,est,nullam,magnis,ut,a,felis,cum,sem,dis,eu,luctus,facilisi,per,taciti,sollicitudin,a"
    ",commodo,turpis,magna,vel,consequat,ultrices,ac,morbi,volutpat,euismod,penatibus,erat,nonummy,te"
    "mpus,lorem,proin,nam,ornare,nascetur,mollis,sed,est,dictumst,mus,duis,senectus,parturient,turpis"
    ",dui,sollicitudin,in,mauris,ullamcorper,magnis,egestas,quisque,quisque,dignissim,aliquam,adipisc"
    "ing,maecenas,cum,primis,dolor,nonummy,etiam,fames,hac,hac,orci,ipsum,in,libero,semper,litora,orc"
    "i,a,nibh,dapibus,blandit,malesuada,a,ultrices,sem,dictum,a,porta,dignissim,sem,duis,primis,posue"
    "re,aenean,netus,eros,sodales,ac,duis,enim,eros,pellentesque,suspendisse,diam,ridiculus,tempus,er"
    "os,vehicula,praesent,proin,ridiculus,per,curabitur,risus,class,habitasse,a,in,arcu,eros,duis,nun"
    "c,cras,sit,et,erat,litora,sollicitudin,porttitor,mi,sed,euismod,mattis,in,nunc,diam,magnis,penat"
    "ibus,donec,non,nascetur,pretium,hymenaeos,risus,euismod,nullam,dolor,netus,dictum,at,nulla,leo,v"
    "ehicula,dui,gravida,nisl,condimentum,enim,urna,quis,dictum,egestas,senectus,torquent,netus,morbi"
    ",cras,hac,dolor,parturient,felis,cras,nam,pharetra,eleifend,ultricies,at,eleifend,vivamus,non,po"
    "tenti,vel,luctus,ac,eu,nisl,libero,convallis,mauris,aenean,luctus,enim,orci,nostra,vivamus,aenea"
    "n,montes,lobortis,montes,taciti,justo,mi,class,cursus,feugiat,cum,quisque,urna,imperdiet,arcu,er"
    "os,imperdiet,nibh,dui,varius,hymenaeos,natoque,duis,purus,netus,sapien,mattis,vitae,litora,nulla"
    ",inceptos,bibendum,velit,at,est,condimentum,id,aenean,tempus,conubia,hymenaeos,consequat,sodales"
    ",felis,commodo,iaculis,dictum,vel,accumsan,luctus,rhoncus,netus,id,taciti,amet,at,primis,viverra"
    ",gravida,cursus,eu,iaculis,auctor,eros,mus,lectus,tellus,leo,proin,facilisi,ipsum,risus,porta,a,"
    "erat,imperdiet,magna,per,ut,aptent,adipiscing,aenean,porttitor,rhoncus,a,potenti,pellentesque,ha"
    "bitant,nullam,curabitur,a,tristique,non,ullamcorper,placerat,quis,mus,porttitor,laoreet,velit,fa"
    "ucibus,feugiat,maecenas,a,vivamus,tempus,erat,justo,magna,augue,dignissim,adipiscing,condimentum"
    ",elit,hendrerit,non,erat,bibendum,vitae,ultricies,mollis,porttitor,urna,nam,eu,a,venenatis,justo"
    ",at,orci,est,et,a,nullam,a,urna,mauris,montes,quisque,fames,massa,ante,lectus,viverra,massa,in,a"
    ",leo,quis,cum,nonummy,inceptos,porta,turpis,mattis,habitasse,porttitor,ac,convallis,iaculis,conu"
    "bia,donec,nascetur,semper,id,et,aliquam,est,nunc,fames,lacus,consequat,in,sit,mi,ullamcorper,vul"
    "putate,sit,diam,quam,placerat,duis,fames,suspendisse,id,dui,at,vulputate,potenti,erat,cum,vitae,"
    "porttitor,a,primis,porttitor,sagittis,aenean,a,sem,volutpat,vehicula,venenatis,torquent,feugiat,"
    "morbi,amet,arcu,dis,tincidunt,mattis,cum,nec,nunc,ridiculus,auctor,tellus,aenean,tellus,pulvinar"
    ",vehicula,habitant,lobortis,iaculis,a,cum,commodo,porta,purus,convallis,ullamcorper,mi,nisl,pell"
    "entesque,at,congue,a,fusce,ante,fringilla,tristique,orci,ut,morbi,congue,penatibus,vel,interdum,"
    "a,suscipit,tempor,torquent,a,congue,sociis,dui,lobortis,hendrerit,tristique,venenatis,a,sem,sagi"
    "ttis,dis,primis,a,hac,pharetra,id,ut,cubilia,augue,faucibus,ut,morbi,ac,viverra,praesent,interdu"
    "m,ornare,parturient,parturient,diam,quisque,euismod,lectus,consequat,pellentesque,massa,ipsum,or"
    "ci,purus,cubilia,nunc,id,morbi,facilisis,mi,congue,sed,convallis,dis,primis,iaculis,mattis,digni"
    "ssim,platea,tempor,ipsum,inceptos,leo,netus,diam,fringilla,platea,pharetra,mus,aliquet,eget,a,ph"
    "asellus,vehicula,nunc,natoque,mus,donec,et,magna,molestie,leo,diam,mus,a,litora,fames,in,diam,a,"
    "volutpat,placerat,dui,in,mi,class,a,eget,semper,congue,mus,est,a,per,orci,cum,augue,ultrices,int"
    "erdum,tempus,duis,risus,id,nonummy,posuere,leo,et,mi,dui,ac,tempor,a,mus,turpis,pretium,consecte"
    "tuer,auctor,neque,nunc,purus,dolor,torquent,interdum,pharetra,auctor,quisque,dictumst,elit,pede,"
    "netus,amet,integer,lacinia,hendrerit,turpis,hymenaeos,natoque,turpis,gravida,lacus,per,ridiculus"
    ",urna,mus,sit,elementum,torquent,eleifend,congue,facilisis,porta,platea,quisque,felis,nunc,lorem"
    ",id,per,a,quisque,etiam,habitant,convallis,enim,vel,ridiculus,neque,libero,nisl,metus,risus,sagi"
    "ttis,primis,aliquam,neque,montes,neque,a,justo,molestie,imperdiet,velit,blandit,platea,nullam,sc"
    "elerisque,risus,lectus,id,porta,proin,tempor,faucibus,convallis,imperdiet,habitasse,morbi,nascet"
    "ur,lorem,lacus,non,lectus,aliquam,dictumst,a,nisi,viverra,pellentesque,semper,phasellus,a,ut,mus"
    ",odio,parturient,nullam,ac,curabitur,vivamus,egestas,a,pretium,vehicula,curabitur,vitae,tortor,o"
    "rci,consequat,rhoncus,arcu,a,dictumst,auctor,fames,aptent,tortor,vulputate,lacus,dictumst,tellus"
    ",hac,nibh,ac,nonummy,erat,aliquam,id,lacus,morbi,vulputate,vestibulum,elit"
    ;

// Qt's global generator may be used from several threads at once, so the const methods that draw
// from it need no lock of their own.
quint32 loremRandom()
{
    return QRandomGenerator::global()->generate();
}

// Raises the first letter and lowers the rest. sentences() passes a whole run of words, so there
// just the first word gets its capital.
QString capitalisedLoremWord(const QString& word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1).toLower();
}

} // namespace

const VTLLoremIpsum& VTLLoremIpsum::sharedIpsum()
{
    static const VTLLoremIpsum shared;  // a thread-safe one-time initialisation
    return shared;
}

VTLLoremIpsum::VTLLoremIpsum() : m_words(QString::fromLatin1(kLoremIpsumWordList).split(QLatin1Char(',')))
{
    // The index arithmetic uses kWordCount and not the list's real size, so an edit that adds or
    // drops a comma must keep the two equal: with too few entries at() would run past the end. The
    // check works in builds with assertions enabled.
    Q_ASSERT(m_words.size() == kWordCount);
}

QString VTLLoremIpsum::randomWord() const
{
    return m_words.at(int(loremRandom() % kWordCount));
}

QString VTLLoremIpsum::randomTextWithLength(qint64 length) const
{
    return randomTextWithLength(length, nullptr);
}

// Walks the list from the start index and counts in remaining how many characters are left,
// beginning at one less than length. With length 10 and start index 0, remaining is 9; "Lorem "
// takes 6 and leaves 3; "ipsum" no longer fits, so "ip" and a full stop end the text as "Lorem
// ip.", 9 characters. A length of 1 or less gives the empty string.
QString VTLLoremIpsum::randomTextWithLength(qint64 length, qint64* startIndex) const
{
    // A given index is brought into range by the modulo, so 1003 starts at entry 3. A null pointer
    // or a negative index draws a start from 0 to 999.
    qint64 current = startIndex && *startIndex >= 0 ? *startIndex % kWordCount : qint64(loremRandom() % kWordCount);
    // Written back before any text is made, so the caller learns the index even when the text
    // stays empty.
    if (startIndex)
        *startIndex = current;
    QString text;
    // The cap of 1 << 24 characters keeps the cast to int in range; a longer text simply grows
    // past it.
    if (length > 1)
        text.reserve(int(qMin<qint64>(length, 1 << 24)));
    qint64 remaining = length - 1;
    qint64 leftInSentence = 0;
    while (remaining > 0) {
        QString word = m_words.at(int(current));
        const qint64 wordLength = word.size();
        if (leftInSentence > 0) {
            --leftInSentence;
        } else {
            word = capitalisedLoremWord(word);
            // Counts the words that follow the capitalised one: 10 to 19 of them, which makes
            // sentences of 11 to 20 words unless the text ends first.
            leftInSentence = qint64(loremRandom() % 10) + 10;
        }
        // A word exactly as long as the remainder still goes in whole, and its separator brings
        // the text to the full length: with length 12 from index 0, "Lorem " leaves 5, "ipsum"
        // fits, and the result has 12 characters. A longer word is cut to leave room for the full
        // stop; remaining is at least 1 here, so left() gets no negative count.
        if (wordLength > remaining) {
            text += word.left(int(remaining - 1));
            text += QLatin1Char('.');
            break;
        }
        text += word;
        if (leftInSentence > 0) {
            text += QLatin1Char(' ');
        } else if (wordLength + 1 < remaining) {
            // Full stop and blank are written together only when both fit after the word. The
            // extra character is taken off here, the other one with the word at the end of the
            // pass.
            text += QLatin1String(". ");
            --remaining;
        } else {
            text += QLatin1Char('.');
        }
        current = (current + 1) % kWordCount;
        remaining -= wordLength + 1;
    }
    return text;
}

QString VTLLoremIpsum::words(qint64 n) const
{
    if (n <= 0)
        return QString();
    QString text = randomWord();
    for (qint64 i = 0; i < n; ++i)
        text += QLatin1Char(' ') + randomWord();
    return text;
}

QString VTLLoremIpsum::sentences(qint64 n) const
{
    QStringList all;
    // words() returns one word more than asked, so the 10 to 19 requested here give 11 to 20. A
    // negative n skips the loop and ends as the empty string, like 0.
    for (qint64 i = 0; i < n; ++i)
        all.append(capitalisedLoremWord(words(qint64(loremRandom() % 10) + 10)));
    return all.isEmpty() ? QString() : all.join(QLatin1String(". ")) + QLatin1Char('.');
}
