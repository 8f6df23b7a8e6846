Coder App For Byte Baron
Byte Baron's Real Name is: Jîrg MÅller
Byte Baron's Voice Phone Number is: 
Byte Baron's Data Phone Number is: 555-0199
Byte Baron's Was Born on : 1975
Byte Baron is Living in: The Nordrhein, Westfalen Region , NRW, Kîln, Germany
Byte Baron Wants His Initials to Be: CD
Byte Baron's Past Affils Are: Razor
Byte Baron's Current Affils Are: KRV
Byte Baron Coded For: 9 Years
Byte Baron Has Been BBSin' For: 7 Years
Byte Baron Mainly Codes In: Assembler
Byte Baron Also Codes In: C, Pascal
Byte Baron Can do mouse Support: Yes
Byte Baron Can do VGA: yes
Byte Baron Can do MuZiK Support: no
Byte Baron Rates Himself on 1 - 10: 11
Other Info...
DÇmo coder
a, b, c

x


end
